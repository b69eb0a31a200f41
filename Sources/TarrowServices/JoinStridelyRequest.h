#pragma once

#include "Stowage/UserProfile.h"

#include "Tether/FitnessDeviceInfo.h"
#include "Tether/SessionID.h"

#include <QList>
#include <QMultiMap>
#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QSslError>
#include <QString>
#include <QUrl>

class ConfigService;
class INetworkReply;
class QTimer;

// Joins the maker's sports service: the user signs up in the web browser on an OAuth-signed page
// that carries the profile, while this request polls the service for the new account's tokens,
// 3 s after each answer that asks it to wait, until success, failure or the overall time-out.
// Needs the configuration service's "user_register" and "user_register_poll" addresses and the
// registration's consumer pair (KeysAndTokens::REGISTRATION_PAIR); without them a start only
// reports the missing piece and stays idle. Both addresses go only where SecretAddressRule lets
// them: a refused sign-up address is reported like a missing one, a refused poll is never sent and
// fails the registration, both as error 16.
class JoinStridelyRequest : public QObject
{
    Q_OBJECT
public:
    static constexpr int POLL_GAP_MS = 3000;
    static constexpr int DEFAULT_TIMEOUT_SECS = 1800;
    // A poll answer is a few hundred bytes.
    static constexpr qint64 MAX_POLL_REPLY_BYTES = 64 * 1024;
    // What stands in the log and in error reports for a token the service sent.
    static const char* const TOKEN_MASK;

    JoinStridelyRequest(const SessionID& aID, QObject* parent);
    ~JoinStridelyRequest() override;

    // Starts a registration, ending any earlier one without a signal.
    void StartRegistration(const ConfigService* aConfigService, const UserProfile& aProfile,
                           const FitnessDeviceInfo& aDevice);
    // Stops polling and emits stridelyRegistrationCancelled, in any state.
    void CancelRegistration();

    int registrationTimeoutSecs() const;

signals:
    void showWebPage(QString aUrl);
    void stridelyTokensRetrieved(const SessionID& aID, QString& aToken, QString& aSecret);
    void stridelyRegistrationComplete(const SessionID& aID);
    void stridelyRegistrationCancelled(const SessionID& aID);
    void stridelyRegistrationError(const SessionID& aID);

private slots:
    void onPollForStridelyTokens();
    void onAuthorizedRequestReplyReceived();
    void onPollTimeout();
    void onReplyError(QNetworkReply::NetworkError aError);
    void onSslErrors(QList<QSslError> aSslErrors);

private:
    using Parameters = QMultiMap<QString, QString>;

    // The configured address of aKey without its query, whose items join aParameters.
    QUrl getServiceUrl(const char* aKey, Parameters& aParameters) const;
    // The signed GET address of aKey: every parameter and the OAuth ones in its query. Empty
    // when the key has no usable address, SecretAddressRule refuses it (logged with scheme and
    // host) or the consumer pair is missing.
    QUrl signedUrl(const char* aKey, Parameters& aParameters) const;
    // What keeps a registration from starting; empty when nothing does.
    QString missingConfiguration() const;
    void stopPollingForStridelyTokens();
    void failPoll(const QString& aWhy);
    void report(int aType, const QString& aText) const;
    // aBody with the values of "access_token" and "access_secret" replaced by TOKEN_MASK.
    static QString maskedTokens(const QByteArray& aBody);

    SessionID iSessionID;
    QPointer<const ConfigService> iConfigService;
    QTimer* iPollTimer;
    INetworkReply* iReply = nullptr;
    QTimer* iTimeoutTimer;
    int iTimeoutSecs;
    int iPollCount = 0;
    // Changes at every stop, so that a start can tell that its owner stopped it from a signal.
    int iRun = 0;
};
