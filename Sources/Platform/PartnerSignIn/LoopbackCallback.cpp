/*
 * Runs a one-shot HTTP listener on the loopback address. listen() binds a port the system picks
 * and records the callback URL. onConnection() queues each accepted socket with a read cap and a
 * head timer, and onReadable() peeks at its buffered bytes until the head ends with a blank line.
 * The first GET whose relative path is CALLBACK_PATH gets the signed-in page, closes the server
 * and emits received with its query; anything else gets a 404. answer() and drop() both take a
 * socket out of iWaiting and cut its links to this object, and iDone, set by close() or by that
 * one callback, makes each later connection be aborted at once.
 */
#include "PartnerSignIn/LoopbackCallback.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>

namespace
{
const QByteArray SIGNED_IN_PAGE = QByteArrayLiteral(
    "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Sign-in</title></head>"
    "<body><p>The sign-in is back with the program. You can close this page.</p></body></html>");
const QByteArray NOT_FOUND_PAGE = QByteArrayLiteral("<!DOCTYPE html><html><body><p>Not found.</p></body></html>");
}

const char* const LoopbackCallback::CALLBACK_PATH = "/signin";

LoopbackCallback::LoopbackCallback(QObject* aParent) : QObject(aParent), iServer(new QTcpServer(this))
{
    connect(iServer, &QTcpServer::newConnection, this, &LoopbackCallback::onConnection);
}

LoopbackCallback::~LoopbackCallback() = default;

bool LoopbackCallback::listen()
{
    if (!iServer->listen(QHostAddress::LocalHost, 0))
        return false;
    // Kept: the token trade names it again after the listener has closed.
    iCallbackUrl.setScheme(QStringLiteral("http"));
    iCallbackUrl.setHost(QStringLiteral("127.0.0.1"));
    iCallbackUrl.setPort(iServer->serverPort());
    iCallbackUrl.setPath(QLatin1String(CALLBACK_PATH));
    return true;
}

bool LoopbackCallback::isListening() const { return iServer->isListening(); }

void LoopbackCallback::setHeadTimeout(int aMilliseconds) { iHeadTimeoutMs = std::max(1, aMilliseconds); }

QUrl LoopbackCallback::callbackUrl() const { return iCallbackUrl; }

void LoopbackCallback::close()
{
    iDone = true;
    iServer->close();
    // Copied first because drop() removes each socket from iWaiting, which would change the list
    // while it is walked.
    const QList<QTcpSocket*> waiting = iWaiting;
    for (QTcpSocket* socket : waiting)
        drop(socket);
}

void LoopbackCallback::onConnection()
{
    while (QTcpSocket* socket = iServer->nextPendingConnection())
    {
        if (iDone)
        {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        // The newest is most likely the browser: the oldest makes room for it.
        if (iWaiting.size() >= MAX_CONNECTIONS)
            drop(iWaiting.first());
        iWaiting.append(socket);
        // The head waits in the socket until it is whole; Qt reads no more than one byte past the cap.
        socket->setReadBufferSize(MAX_HEAD_BYTES + 1);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket]() { onReadable(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket]() { drop(socket); });
        // Also for an answered one that its peer never lets close; gone with the socket.
        QTimer::singleShot(iHeadTimeoutMs, socket, [this, socket]() { drop(socket); });
    }
}

void LoopbackCallback::onReadable(QTcpSocket* aSocket)
{
    if (!iWaiting.contains(aSocket))
        return;
    // peek leaves the bytes in the socket, so each readyRead looks again at the whole head
    // received so far; 8193 bytes with no blank line means the head passed the 8192-byte cap.
    const QByteArray head = aSocket->peek(MAX_HEAD_BYTES + 1);
    const int end = head.indexOf("\r\n\r\n");
    if (end < 0)
    {
        if (head.size() > MAX_HEAD_BYTES)
            answer(aSocket, 431, "Request Header Fields Too Large", NOT_FOUND_PAGE);
        return;
    }
    const QList<QByteArray> requestLine = head.left(head.indexOf("\r\n")).split(' ');
    const QUrl target = requestLine.size() == 3 ? QUrl::fromEncoded(requestLine.at(1), QUrl::StrictMode) : QUrl();
    const bool callback = requestLine.size() == 3 && requestLine.at(0) == "GET" && target.isValid()
                          && target.isRelative() && target.path() == QLatin1String(CALLBACK_PATH);
    if (!callback || iDone)
    {
        answer(aSocket, 404, "Not Found", NOT_FOUND_PAGE);
        return;
    }
    answer(aSocket, 200, "OK", SIGNED_IN_PAGE);
    // One callback only: nothing reaches the sign-in after this one.
    iDone = true;
    iServer->close();
    emit received(QUrlQuery(target));
}

void LoopbackCallback::answer(QTcpSocket* aSocket, int aStatus, const QByteArray& aReason, const QByteArray& aPage)
{
    iWaiting.removeOne(aSocket);
    aSocket->disconnect(this);
    QByteArray reply = "HTTP/1.1 " + QByteArray::number(aStatus) + ' ' + aReason + "\r\n";
    reply += "Content-Type: text/html; charset=utf-8\r\nCache-Control: no-store\r\nConnection: close\r\n";
    reply += "Content-Length: " + QByteArray::number(aPage.size()) + "\r\n\r\n" + aPage;
    aSocket->write(reply);
    connect(aSocket, &QTcpSocket::disconnected, aSocket, &QObject::deleteLater);
    aSocket->disconnectFromHost();
}

void LoopbackCallback::drop(QTcpSocket* aSocket)
{
    iWaiting.removeOne(aSocket);
    aSocket->disconnect(this);
    // Closes the connection now; the object goes with the event loop.
    aSocket->abort();
    aSocket->deleteLater();
}
