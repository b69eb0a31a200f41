#pragma once

#include <QNetworkRequest>
#include <QObject>
#include <QPointer>
#include <QString>

class ConfigService;
class INetworkAccessManager;
class INetworkReply;
class QTimer;

// A self-starting HTTP request bound to a configuration service (its network access and its
// request headers). Each attempt has its own time-out; failed attempts are repeated up to the
// retry count. reply(bool) is emitted exactly once, from the event loop, never from the
// constructor. The caller releases the request (deleteLater) after handling reply().
class INetworkRequest : public QObject
{
    Q_OBJECT
public:
    ~INetworkRequest() override;

    // The last answer; null before the end and when no answer came within the time-outs.
    INetworkReply* getReply() const;
    // Empty on success.
    QString getErrorReport() const;
    QString getUrl() const;
    // Attempts made so far (1 + retries used).
    int getAttempts() const;
    // Ends the request at once without reply(): the caller that aborts has stopped listening.
    // Nothing happens once the request has ended.
    void abort();
    bool isDone() const;
    // Caps each attempt's reply body below the network layer's cap (TransferLimits::capBody);
    // set before the first attempt, which starts from the event loop. Below 1: no cap of its own.
    void setMaxBodyBytes(qint64 aBytes);
    // The request carries a token, a secret or the preferences file: SecretAddressRule decides
    // where it may go (it always does with basic authentication). A refused address ends the
    // request without a connection and without retries, its reply a RefusedReply. Set before the
    // first attempt.
    void setCarriesSecrets(bool aCarries);

    static int getRetryCountDefault();
    static void setRetryCountDefault(int aRetries);
    static int getTimeoutSecsDefault();
    static void setTimeoutSecsDefault(int aSeconds);

signals:
    void reply(bool aOk);

protected:
    // Negative retries mean none, a time-out below 1 the default.
    INetworkRequest(const ConfigService* aConfigService, const QString& aUrl, int aRetries, int aTimeoutSecs,
                    const QString& aUser, const QString& aPassword);

    // Sends one attempt; the returned reply is owned by this request.
    virtual INetworkReply* send(INetworkAccessManager& aAccess, const QNetworkRequest& aRequest) = 0;
    // Hook for subclasses to adjust the prepared request.
    virtual void prepare(QNetworkRequest& aRequest) const;

private slots:
    void onAttempt();
    void onFinished();
    void onTimeout();

private:
    void finish(bool aOk, const QString& aErrorReport);
    // False when the address is refused for what the request carries; the attempt then ends with
    // a RefusedReply.
    bool admitAddress();
    void dropReply();
    static bool isWorthRetrying(int aErrorCode, int aHttpStatus);

    QPointer<const ConfigService> iConfigService;
    QString iUrl;
    QString iUser;
    QString iPassword;
    int iRetries;
    int iTimeoutSecs;
    int iAttempts = 0;
    qint64 iMaxBodyBytes = 0;
    bool iCarriesSecrets = false;
    INetworkReply* iReply = nullptr;
    QTimer* iTimer = nullptr;
    QString iErrorReport;
    bool iDone = false;

    static int sRetryCountDefault;
    static int sTimeoutSecsDefault;
};
