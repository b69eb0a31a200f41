#pragma once

#include "Outbound/Web/WebExportRequest.h"
#include "TarrowCore/PreferenceData.h"

#include <QList>
#include <QNetworkReply>
#include <QSslError>
#include <QString>

class IExporterConfig;
class INetworkAccessManager;
class INetworkReply;
class QNetworkRequest;

namespace Workout
{
class WorkoutInfo;
}

// Uploads the first sport segment to RunKeeper: reads the user's profile for the user's page,
// posts the fitness activity, and links to it from the page and the number in "Location".
class ExportRequestRunKeeper : public WebExportRequest
{
    Q_OBJECT
public:
    ExportRequestRunKeeper(const PreferenceData& preferences, const Workout::WorkoutInfo& workout,
                           const IExporterConfig* config, INetworkAccessManager* network, QObject* parent = nullptr);
    ~ExportRequestRunKeeper() override;

    void doExport() override;
    const char* getName() const override;

    // The web site that the user pages and activity links start with.
    static const char* const WEB_SITE;

private slots:
    void onProfileInfoRetrieved();
    void onActivityUploaded();

private:
    void initRequest(QNetworkRequest& request, QString path, QString mediaType) const;
    void connectReply(INetworkReply* reply, void (ExportRequestRunKeeper::*finishedSlot)());

    const Workout::WorkoutInfo& mWorkout;
    QString mUserPage;
};
