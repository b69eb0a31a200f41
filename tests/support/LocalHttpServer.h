#pragma once

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPair>
#include <QSslCertificate>
#include <QSslKey>
#include <QString>
#include <QTcpServer>
#include <QTemporaryDir>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

class QTcpSocket;

// An HTTP/1.1 server on 127.0.0.1 (or another address of this computer) for tests: records each request and answers with scripted
// replies, first from its path's queue, then from the common queue, then the default. In TLS
// mode it serves a self-signed certificate made at start with the openssl command. Runs on the
// test's thread (a huge body in plain mode excepted, see Hostility); waits are bounded.
class LocalHttpServer : public QTcpServer
{
    Q_OBJECT
public:
    using Header = QPair<QByteArray, QByteArray>;

    struct Request
    {
        QByteArray method;
        QByteArray path; // with the query
        QList<Header> headers;
        QByteArray body;
        // First value of a header, name without case; empty when absent.
        QByteArray header(const QByteArray& aName) const;
        // The path without its query.
        QByteArray route() const;
        // The query's items in order, names and values form-decoded ("+" is a space).
        QList<Header> queryItems() const;
        // The first value of a query item; empty when absent.
        QByteArray queryValue(const QByteArray& aName) const;
    };

    // Ways a bad server sends its body.
    enum class Hostility
    {
        None,
        Drip,          // dripBytes every dripIntervalMs, the length announced
        // An endless body (announced as 1 GiB, or without a length), as fast as taken, until the
        // client closes. In plain mode a thread of its own writes it straight to the connection,
        // so that a client on the test's thread gets it as fast as from a real server; only a
        // small socket send buffer waits on the server's side. A client that never stops it
        // is cut off (a reset, never a clean end) after 512 MiB.
        HugeBody,
        CloseMidBody,  // the length announced, half the body, then the connection reset
        WrongLength    // a length longer than the body, the body, then the connection closed
    };

    struct Reply
    {
        int status = 200;
        QList<Header> headers;
        QByteArray body;
        bool silent = false; // never answer, keep the connection open
        Hostility hostility = Hostility::None;
        int dripIntervalMs = 0;
        int dripBytes = 0;
        bool announced = false;

        static Reply ok(const QByteArray& aBody, const QByteArray& aContentType = "text/plain");
        static Reply json(const QByteArray& aBody, int aStatus = 200);
        static Reply withStatus(int aStatus, const QByteArray& aBody = QByteArray());
        static Reply redirect(int aStatus, const QByteArray& aLocation);
        static Reply malformedJson();
        static Reply silence();
        static Reply drip(const QByteArray& aBody, int aIntervalMs, int aBytes);
        static Reply hugeBody(bool aAnnounced);
        static Reply closeMidBody(const QByteArray& aBody);
        static Reply wrongLength(const QByteArray& aBody);
    };

    enum class Mode { Plain, Tls };

    // The socket send buffer the plain huge body is written through (the kernel doubles it).
    static constexpr int HUGE_SEND_BUFFER_BYTES = 64 * 1024;

    explicit LocalHttpServer(Mode aMode = Mode::Plain, QObject* aParent = nullptr);
    ~LocalHttpServer() override;

    // Listens on aAddress, an IPv4 address of this computer, at a free port; false with
    // errorText() when it cannot.
    bool start(const QHostAddress& aAddress = QHostAddress(QHostAddress::LocalHost));
    QString errorText() const;
    // "http://<address>:<port>" or "https://..." followed by aPath.
    QString url(const QString& aPath = QString()) const;
    QSslCertificate certificate() const;

    void enqueue(const Reply& aReply);
    // A reply for the next request to this path (without its query), before the common queue:
    // for clients whose order of requests is not fixed.
    void enqueueFor(const QByteArray& aPath, const Reply& aReply);
    void setDefaultReply(const Reply& aReply);

    const QList<Request>& requests() const;
    // Connections accepted so far, whether or not a request came on them.
    int connections() const;
    // TLS connections that ended before a request was read (refused handshakes among them).
    int failedHandshakes() const;
    // Runs events until this many requests arrived or the time is up.
    bool waitForRequests(int aCount, int aMilliseconds);
    bool waitForFailedHandshakes(int aCount, int aMilliseconds);
    // Body bytes that the hostile replies handed to their connections so far (for the plain huge
    // body: taken by the kernel).
    qint64 hostileBytesSent() const;
    // Runs events until every hostile reply has stopped sending or the time is up.
    bool waitForHostileReplies(int aMilliseconds);
    // What the connection may hold of a plain huge body beyond what the client has taken: the
    // slack in a bound on hostileBytesSent() against a client that stops at its cap.
    static qint64 hugeBodySlack();

signals:
    // A huge body in plain mode began to flow from its thread.
    void hugeBodyStarted();

protected:
    void incomingConnection(qintptr aDescriptor) override;

private:
    bool makeCertificate();
    void onReadable(QTcpSocket* aSocket);
    bool parseOne(QTcpSocket* aSocket);
    void answer(QTcpSocket* aSocket, const Reply& aReply);
    void answerHostile(QTcpSocket* aSocket, const Reply& aReply);
    void sendHugeBodyFromThread(QTcpSocket* aSocket, const QByteArray& aHead);
    Reply nextReply(const QByteArray& aPath);

    Mode iMode;
    QString iError;
    std::unique_ptr<QTemporaryDir> iTlsDir;
    QSslCertificate iCertificate;
    QSslKey iKey;
    QList<Reply> iQueue;
    QHash<QByteArray, QList<Reply>> iPathQueues;
    Reply iDefault;
    QList<Request> iRequests;
    QHash<QTcpSocket*, QByteArray> iBuffers;
    int iFailedHandshakes = 0;
    int iConnections = 0;
    std::atomic<qint64> iHostileBytes{0};
    std::atomic<int> iHostileSending{0};
    std::atomic<bool> iStopping{false};
    std::vector<std::thread> iSenders;
};
