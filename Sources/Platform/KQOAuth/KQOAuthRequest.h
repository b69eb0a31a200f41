#pragma once

#include <QByteArray>
#include <QList>
#include <QMultiMap>
#include <QObject>
#include <QPair>
#include <QString>
#include <QUrl>

// Extra request parameters, in ascending key order.
using KQOAuthParameters = QMultiMap<QString, QString>;

// One OAuth 1.0a request (RFC 5849), signed with HMAC-SHA1. It holds what is to be sent and
// the credentials; KQOAuthManager sends it. Every signing takes a fresh nonce and time stamp.
class KQOAuthRequest : public QObject
{
    Q_OBJECT
public:
    enum RequestType
    {
        // A request on the user's behalf with the credentials already obtained.
        AuthorizedRequest = 0,
        // The first leg of a sign-in: temporary credentials, with oauth_callback and no token.
        TemporaryCredentialsRequest = 1,
        // The last leg: the temporary token and secret traded, with oauth_verifier, for the user's.
        AccessTokenRequest = 2
    };

    // The numbers are shared with the export library's callers: keep them.
    enum RequestHttpMethod
    {
        GET = 0,
        POST = 1,
        DELETE = 2
    };

    // What goes on the wire for one sending of the request.
    struct Outgoing
    {
        QByteArray verb;
        QUrl url;
        QByteArray contentType;
        QByteArray body;
        QByteArray authorization;
    };

    explicit KQOAuthRequest(QObject* aParent = nullptr);
    ~KQOAuthRequest() override;

    // Starts over with an endpoint: keeps nothing of the earlier content, method GET. The time
    // stamps sent are the PC's clock plus aServerTimeDifference seconds.
    void initRequest(RequestType aType, const QUrl& aRequestEndpoint, qint64 aServerTimeDifference = 0);
    // Forgets everything, credentials and time-out included.
    void clearRequest();

    RequestType requestType() const;
    QUrl requestEndpoint() const;
    qint64 serverTimeDifference() const;

    void setHttpMethod(RequestHttpMethod aMethod);
    RequestHttpMethod httpMethod() const;

    void setConsumerKey(const QString& aKey);
    void setConsumerSecretKey(const QString& aSecret);
    void setToken(const QString& aToken);
    void setTokenSecret(const QString& aSecret);
    // The non-secret half only: the secrets never leave the request.
    QString consumerKey() const;
    QString token() const;

    // Where the partner sends the browser back (signed as oauth_callback; "oob" when empty).
    // Used by temporary-credentials requests only.
    void setCallbackUrl(const QUrl& aCallback);
    QUrl callbackUrl() const;
    // The verifier that came back with the browser; used by access-token requests only.
    void setVerifier(const QString& aVerifier);

    // Form parameters, always signed: the form-encoded body of a POST without raw data, else
    // added to the query.
    void setAdditionalParameters(const KQOAuthParameters& aParameters);
    KQOAuthParameters additionalParameters() const;

    // The body. It is signed only when the content type is application/x-www-form-urlencoded.
    void setRawData(const QByteArray& aData);
    QByteArray rawData() const;
    void setContentType(const QString& aContentType);
    QString contentType() const;

    // Milliseconds from sending until requestTimedout(); 0 means none of its own.
    void setTimeout(int aMilliseconds);
    int timeout() const;
    // Milliseconds the transfer may go without progress (also the window of the transfer limits'
    // speed floor); 0 leaves the prepared request's, else the manager's.
    void setTransferTimeout(int aMilliseconds);
    int transferTimeout() const;

    // An endpoint of http or https with a host, and a consumer key and secret; an access-token
    // request also needs its temporary token and the verifier.
    bool isValid() const;

    // Signs now and gives the protocol parameters, signature included, each as the name, "=" and
    // the percent-encoded value in double quotes.
    QList<QByteArray> requestParameters() const;
    // Signs now: the request as it is to be sent.
    Outgoing outgoing() const;

    // The same with a given nonce and final time stamp, for known-answer checks.
    Outgoing outgoing(const QByteArray& aNonce, qint64 aTimestamp) const;
    QByteArray signatureBaseString(const QByteArray& aNonce, qint64 aTimestamp) const;

    // RFC 3986 percent-encoding of the UTF-8 bytes: only ALPHA, DIGIT, "-", ".", "_", "~" stay.
    static QByteArray percentEncode(const QString& aText);
    static QByteArray percentEncode(const QByteArray& aBytes);

signals:
    // No reply came within the time-out; the manager has dropped the request.
    void requestTimedout();

private:
    friend class KQOAuthManager;
    using Pairs = QList<QPair<QByteArray, QByteArray>>;

    QByteArray verb() const;
    QUrl sendUrl() const;
    QByteArray sendBody() const;
    QByteArray sendContentType() const;
    Pairs protocolParameters(const QByteArray& aNonce, qint64 aTimestamp) const;
    QByteArray baseString(const Pairs& aProtocol) const;
    QByteArray sign(const QByteArray& aBaseString) const;
    Pairs signedProtocolParameters(const QByteArray& aNonce, qint64 aTimestamp) const;
    void emitTimedout();

    static QByteArray newNonce();
    qint64 currentTimestamp() const;

    RequestType mType = AuthorizedRequest;
    RequestHttpMethod mMethod = GET;
    QUrl mEndpoint;
    qint64 mServerTimeDifference = 0;
    QString mConsumerKey;
    QString mConsumerSecret;
    QString mToken;
    QString mTokenSecret;
    QUrl mCallback;
    QString mVerifier;
    KQOAuthParameters mAdditional;
    QByteArray mRawData;
    QString mContentType;
    int mTimeoutMs = 0;
    int mTransferTimeoutMs = 0;
};
