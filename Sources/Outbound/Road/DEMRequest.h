#pragma once

#include <QList>
#include <QNetworkReply>
#include <QObject>
#include <QSslError>
#include <QString>

class ConfigService;
class INetworkAccessManager;

namespace Workout
{
class WorkoutInfo;
}

// Sends an activity's GPS positions to the elevation service and puts the terrain altitudes it
// answers into the activity's smoothed positions. Has no timer of its own: the network layer
// ends a reply that stays silent for the transfer time-out.
class DEMRequest : public QObject
{
    Q_OBJECT
public:
    // Nothing is owned; the activity must outlive the request.
    DEMRequest(const ConfigService* configService, const QString& url, INetworkAccessManager* network,
               Workout::WorkoutInfo* activity, QObject* parent = nullptr);
    ~DEMRequest() override;

    // Transfer time-out put into the request when above 0; else the configuration service's.
    void setTimeoutSecs(int seconds);
    int getTimeoutSecs() const;

    // Without GPS the step is done at once, inside the call, and nothing is sent.
    void updateAltitudes();

signals:
    // The same activity, corrected or not.
    void demRequestDone(Workout::WorkoutInfo* pWinfo);
    void demRequestFailed(int aErrorType, QString result);

private slots:
    void onDEMReply();
    void onReplyError(QNetworkReply::NetworkError aCode);
    void onSslErrors(QList<QSslError> aErrors);

private:
    QString mUrl;
    INetworkAccessManager* mNetwork;
    Workout::WorkoutInfo* mActivity;
    const ConfigService* mConfigService;
    int mTimeoutSecs = 0;
};
