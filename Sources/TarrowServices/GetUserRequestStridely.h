#pragma once

#include "Stowage/UserProfile.h"

#include "TarrowCore/PreferenceData.h"

#include "Tether/SessionID.h"

#include <QObject>
#include <QString>

class ConfigService;
class QTimer;

// Fetches the user's profile and settings from the maker's sports service with the watch's
// tokens. The fetch itself comes with the account work.
class GetUserRequestStridely : public QObject
{
    Q_OBJECT
public:
    GetUserRequestStridely(const SessionID& aID, const PreferenceData& aPrefs, const ConfigService* aConfigService,
                           QObject* parent);
    ~GetUserRequestStridely() override;

    void GetUserProfile();

    static void SetRetryAttempts(int aRetries);
    static int retryAttempts();
    static void SetTimeoutSecs(int aSeconds);
    static int timeoutSecs();
    static void SetRetryGapSeconds(int aSeconds);
    static int retryGapSeconds();

signals:
    void stridelyUserRetrieved(const SessionID& aID, UserProfile aProfile, QString aEmail);
    void stridelyUserFailure(const SessionID& aID);
    void stridelyUserMissing(const SessionID& aID);

private slots:
    void onDoRetry();

private:
    SessionID iSessionID;
    PreferenceData iPrefs;
    const ConfigService* iConfigService;
    QTimer* iRetryTimer;
    int iRetryCount = 0;

    static int sNumRetryAttempts;
    static int sTimeoutSecs;
    static int sRetryGapSecs;
};
