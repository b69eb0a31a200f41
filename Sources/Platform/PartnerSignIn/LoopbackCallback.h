#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QUrl>
#include <QUrlQuery>

class QTcpServer;
class QTcpSocket;

// Where the browser comes back after a sign-in: a listener on 127.0.0.1 at a port the system
// picks. It takes exactly one GET of CALLBACK_PATH, answers it with a small page, stops listening
// and hands on the request's query; any other request gets a 404 and the listener waits on. A
// request head over MAX_HEAD_BYTES is cut off. Any program on this computer can find the port:
// so that idle connections cannot keep the browser out, a connection that has not sent its whole
// head within the head time-out is closed, and one beyond MAX_CONNECTIONS waiting at once closes
// the oldest. The query is handed on, never logged: it carries the code or the verifier.
class LoopbackCallback : public QObject
{
    Q_OBJECT
public:
    static constexpr int MAX_HEAD_BYTES = 8 * 1024;
    static constexpr int MAX_CONNECTIONS = 8;
    static constexpr int HEAD_TIMEOUT_MS = 5000;
    static const char* const CALLBACK_PATH;

    explicit LoopbackCallback(QObject* aParent = nullptr);
    ~LoopbackCallback() override;

    // False when no port could be had.
    bool listen();
    bool isListening() const;
    // For the connections taken from now on.
    void setHeadTimeout(int aMilliseconds);
    // "http://127.0.0.1:<port>/signin" from listening on, also after the listener closed.
    QUrl callbackUrl() const;
    // Stops listening and drops every connection; nothing is received after it.
    void close();

signals:
    void received(QUrlQuery aQuery);

private:
    void onConnection();
    void onReadable(QTcpSocket* aSocket);
    void answer(QTcpSocket* aSocket, int aStatus, const QByteArray& aReason, const QByteArray& aPage);
    void drop(QTcpSocket* aSocket);

    QTcpServer* iServer;
    QUrl iCallbackUrl;
    int iHeadTimeoutMs = HEAD_TIMEOUT_MS;
    // Connections whose head is not whole yet, oldest first.
    QList<QTcpSocket*> iWaiting;
    bool iDone = false;
};
