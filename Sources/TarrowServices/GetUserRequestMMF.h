#pragma once

#include "TarrowCore/PreferenceData.h"

#include "Tether/SessionID.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

class ConfigService;
class KQOAuthManager;
class KQOAuthRequest;
class QNetworkAccessManager;
class QTimer;

// Asks the MapMyFitness API, signed with the user's MapMyFitness token, for the user's id. Sends
// through a network manager of its own that takes the configuration service's proxy choice.
// The API's address (scheme, host, port) is set once at start; the path is the API's get-user.
// Failures are retried after the retry gap; only the last one is reported.
class GetUserRequestMMF : public QObject
{
    Q_OBJECT
public:
    static constexpr const char* USER_PATH = "/3.1/users/get_user";

    GetUserRequestMMF(bool aUnused, const SessionID& aID, const PreferenceData& aPrefs,
                      const ConfigService* aConfigService, QObject* parent);
    ~GetUserRequestMMF() override;

    void GetUserSettings();

    // The user id of a get-user reply; false, logged, when the reply has none or cannot be read.
    static bool parseUserData(const QByteArray& aBody, QString& aUserId);

    static void SetRetryAttempts(int aRetries);
    static int retryAttempts();
    static void SetRetryGapSeconds(int aSeconds);
    static int retryGapSeconds();
    // The API's address; one that is not http or https with a host leaves the request unsent.
    static void SetApiUrl(const QString& aUrl);
    // The address asked: the API's address with the get-user path.
    static QUrl userUrl();

signals:
    void mmfUserRetrieved(const SessionID& aID, QString aUserId);
    void mmfUserFailure(const SessionID& aID);

private slots:
    void onGotUser(QByteArray aArray);
    void onDoRetry();

private:
    void retryQuery(int aType, const QString& aText);

    SessionID iSessionID;
    PreferenceData iPrefs;
    QPointer<const ConfigService> iConfigService;
    QNetworkAccessManager* iNetworkManager;
    KQOAuthManager* iOAuthManager;
    KQOAuthRequest* iOAuthRequest;
    QTimer* iRetryTimer;
    int iRetryCount = 0;
    QString iUserId;

    static int sNumRetryAttempts;
    static int sRetryGapSecs;
};
