#pragma once

#include "Stowage/UserProfile.h"

#include "TarrowCore/PreferenceData.h"

#include "Tether/SessionID.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>

class ConfigService;
class INetworkRequest;
class QTimer;

// Fetches the user's profile from the maker's sports service with the watch's token pair (sent as
// basic authentication): the user preferences ("user_prefs"), then the settings to synchronise to
// the watch ("setting_get"). A failure of either is retried, after the retry gap, from the
// preferences again; exactly one of the three signals ends a fetch.
class GetUserRequestStridely : public QObject
{
    Q_OBJECT
public:
    GetUserRequestStridely(const SessionID& aID, const PreferenceData& aPrefs, const ConfigService* aConfigService,
                           QObject* parent);
    ~GetUserRequestStridely() override;

    void GetUserProfile();

    // Fills the profile fields the service keeps and the e-mail address from a preferences
    // reply; false, logged, when the body is not JSON or a member has a type that cannot be read
    // (fields read before it keep their new values).
    static bool parseUserPrefs(const QByteArray& aBody, UserProfile& aProfile, QString& aEmail);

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
    void onGotUserPrefs();
    void onGotSyncSettings();

private:
    void getSyncSettings();
    void sendRequest(const char* aKey, void (GetUserRequestStridely::*aSlot)());
    // The request that answered, taken over from iRequest; null for a stray one.
    INetworkRequest* takeRequest();
    void retryQuery(int aType, const QString& aText);

    SessionID iSessionID;
    PreferenceData iPrefs;
    QPointer<const ConfigService> iConfigService;
    QTimer* iRetryTimer;
    int iRetryCount = 0;
    UserProfile iProfile;
    QString iEmail;
    QPointer<INetworkRequest> iRequest;

    static int sNumRetryAttempts;
    static int sTimeoutSecs;
    static int sRetryGapSecs;
};
