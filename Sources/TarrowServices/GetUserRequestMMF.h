#pragma once

#include "TarrowCore/PreferenceData.h"

#include "Tether/SessionID.h"

#include <QObject>
#include <QString>

class ConfigService;
class QTimer;

// Asks the MapMyFitness service, with the user's access token, for the user's id. The request
// itself comes with the partner-service work; only the retry tunables are used so far.
class GetUserRequestMMF : public QObject
{
    Q_OBJECT
public:
    GetUserRequestMMF(bool aUnused, const SessionID& aID, const PreferenceData& aPrefs,
                      const ConfigService* aConfigService, QObject* parent);
    ~GetUserRequestMMF() override;

    void GetUserSettings();

    static void SetRetryAttempts(int aRetries);
    static int retryAttempts();
    static void SetRetryGapSeconds(int aSeconds);
    static int retryGapSeconds();

signals:
    void mmfUserRetrieved(const SessionID& aID, QString aUserId);
    void mmfUserFailure(const SessionID& aID);

private slots:
    void onDoRetry();

private:
    SessionID iSessionID;
    PreferenceData iPrefs;
    const ConfigService* iConfigService;
    QTimer* iRetryTimer;
    int iRetryCount = 0;
    QString iUserId;

    static int sNumRetryAttempts;
    static int sRetryGapSecs;
};
