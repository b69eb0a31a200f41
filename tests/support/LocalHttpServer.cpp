/*
 * Serves scripted HTTP/1.1 replies to tests. incomingConnection wraps each accepted descriptor in
 * a socket, starting server-side encryption in TLS mode, and gives it a byte buffer; onReadable
 * feeds that buffer to parseOne, which cuts off one complete request, records it, takes a reply
 * from nextReply and hands it to answer. Ordinary replies are written in one piece and the
 * connection closed; hostile replies go to answerHostile, which drips, floods or cuts off the body
 * with timers and signals on the test's thread, or, for a plain huge body, from a separate thread.
 * That thread touches only the atomics iStopping, iHostileBytes and iHostileSending, and the
 * destructor joins it.
 */
#include "LocalHttpServer.h"

#include <QFile>
#include <QHostAddress>
#include <QPointer>
#include <QProcess>
#include <QSslSocket>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <memory>

#include <cerrno>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace
{
// Bytes a buffer may hold without a complete header block; parseOne aborts a connection that sends
// more.
constexpr int MAX_HEADER_BYTES = 64 * 1024;
// A huge body goes out in these chunks while less than the high-water mark waits to be sent,
// and stops at the limit should the client never stop it.
constexpr int HUGE_CHUNK_BYTES = 64 * 1024;
// refill tops the queue up while less than this waits, so with 64 KiB chunks just under 320 KiB
// can be queued: at 200 KiB pending one more chunk makes 264 KiB and refilling stops.
constexpr qint64 HUGE_HIGH_WATER_BYTES = 256 * 1024;
// The announced length is twice this (1 GiB), so a body that runs to the limit is cut off before
// that length is reached.
constexpr qint64 HUGE_LIMIT_BYTES = 512LL * 1024 * 1024;
// How often a blocked sender thread looks whether the server is going.
constexpr int SENDER_POLL_MS = 50;
// Set by parseOne; the disconnected handler counts a TLS connection without it as a failed
// handshake.
const char* const HANDLED = "handled";   // a request was read on the connection
const char* const ENCRYPTED = "encrypted";

// Any status not listed gets the generic phrase "Status", which keeps the status line well formed.
QByteArray reasonPhrase(int aStatus)
{
    switch (aStatus)
    {
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "Status";
    }
}

// Sets SO_LINGER to zero, so that closing the connection resets it: a body cut short must not
// look complete to a client that reads to the end of the connection.
void resetOnClose(int aDescriptor)
{
    // l_onoff on with a zero l_linger: close discards unsent data and sends a reset.
    const linger hard{1, 0};
    ::setsockopt(aDescriptor, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
}

// Writes all of aData to a non-blocking connection; false once the client has closed it or the
// server is going.
bool sendAll(int aDescriptor, const char* aData, qint64 aSize, const std::atomic<bool>& aStopping,
             std::atomic<qint64>* aCount)
{
    qint64 done = 0;
    while (done < aSize)
    {
        // Checked before every wait, so a sender blocked on a client that stopped reading leaves
        // within one poll interval of the destructor setting it.
        if (aStopping)
            return false;
        pollfd writable{aDescriptor, POLLOUT, 0};
        const int ready = ::poll(&writable, 1, SENDER_POLL_MS);
        if (ready < 0 && errno != EINTR)
            return false;
        // A timeout or an interrupted poll goes round again to look at aStopping.
        if (ready <= 0)
            continue;
        if ((writable.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0)
            return false;
        // MSG_NOSIGNAL turns a write to a closed connection into an EPIPE error here instead of a
        // SIGPIPE that would end the test process.
        const ssize_t sent = ::send(aDescriptor, aData + done, static_cast<size_t>(aSize - done), MSG_NOSIGNAL);
        if (sent < 0)
        {
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
                continue;
            return false;  // the client closed or reset the connection
        }
        done += sent;
        // Counts what the kernel accepted; the counter is atomic because the test's thread reads
        // it while this runs on a sender thread.
        if (aCount != nullptr)
            *aCount += sent;
    }
    return true;
}
}

QByteArray LocalHttpServer::Request::header(const QByteArray& aName) const
{
    for (const Header& h : headers)
    {
        if (h.first.compare(aName, Qt::CaseInsensitive) == 0)
            return h.second;
    }
    return QByteArray();
}

QByteArray LocalHttpServer::Request::route() const
{
    const int question = path.indexOf('?');
    return question < 0 ? path : path.left(question);
}

QList<LocalHttpServer::Header> LocalHttpServer::Request::queryItems() const
{
    QList<Header> items;
    const int question = path.indexOf('?');
    if (question < 0)
        return items;
    // The plus is replaced before percent-decoding, so an encoded plus survives: "a+b%2Bc" becomes
    // "a b%2Bc", then "a b+c".
    const auto decode = [](QByteArray aText) { return QByteArray::fromPercentEncoding(aText.replace('+', ' ')); };
    for (const QByteArray& item : path.mid(question + 1).split('&'))
    {
        // Empty items from "&&" or a trailing "&" are skipped.
        if (item.isEmpty())
            continue;
        const int equals = item.indexOf('=');
        // An item without "=" is a name with an empty value: "?flag" gives {"flag", ""}.
        items.append(
            {decode(equals < 0 ? item : item.left(equals)), decode(equals < 0 ? QByteArray() : item.mid(equals + 1))});
    }
    return items;
}

QByteArray LocalHttpServer::Request::queryValue(const QByteArray& aName) const
{
    for (const Header& item : queryItems())
    {
        if (item.first == aName)
            return item.second;
    }
    return QByteArray();
}

LocalHttpServer::Reply LocalHttpServer::Reply::ok(const QByteArray& aBody, const QByteArray& aContentType)
{
    Reply reply;
    reply.headers.append({"Content-Type", aContentType});
    reply.body = aBody;
    return reply;
}

LocalHttpServer::Reply LocalHttpServer::Reply::json(const QByteArray& aBody, int aStatus)
{
    Reply reply = ok(aBody, "application/json");
    reply.status = aStatus;
    return reply;
}

LocalHttpServer::Reply LocalHttpServer::Reply::withStatus(int aStatus, const QByteArray& aBody)
{
    Reply reply = ok(aBody);
    reply.status = aStatus;
    return reply;
}

LocalHttpServer::Reply LocalHttpServer::Reply::redirect(int aStatus, const QByteArray& aLocation)
{
    Reply reply = withStatus(aStatus, "moved");
    reply.headers.append({"Location", aLocation});
    return reply;
}

LocalHttpServer::Reply LocalHttpServer::Reply::malformedJson()
{
    return json("{\"id\": 17, \"name\": \"unterminated");
}

LocalHttpServer::Reply LocalHttpServer::Reply::silence()
{
    Reply reply;
    // answer returns at once for this reply, so nothing is written and the connection stays open
    // until the client closes it.
    reply.silent = true;
    return reply;
}

LocalHttpServer::Reply LocalHttpServer::Reply::drip(const QByteArray& aBody, int aIntervalMs, int aBytes)
{
    Reply reply = ok(aBody, "application/json");
    reply.hostility = Hostility::Drip;
    reply.dripIntervalMs = aIntervalMs;
    reply.dripBytes = aBytes;
    return reply;
}

LocalHttpServer::Reply LocalHttpServer::Reply::hugeBody(bool aAnnounced)
{
    Reply reply = ok(QByteArray(), "application/json");
    reply.hostility = Hostility::HugeBody;
    reply.announced = aAnnounced;
    return reply;
}

LocalHttpServer::Reply LocalHttpServer::Reply::closeMidBody(const QByteArray& aBody)
{
    Reply reply = ok(aBody, "application/json");
    reply.hostility = Hostility::CloseMidBody;
    return reply;
}

LocalHttpServer::Reply LocalHttpServer::Reply::wrongLength(const QByteArray& aBody)
{
    Reply reply = ok(aBody, "application/json");
    reply.hostility = Hostility::WrongLength;
    return reply;
}

LocalHttpServer::LocalHttpServer(Mode aMode, QObject* aParent) : QTcpServer(aParent), iMode(aMode) {}

LocalHttpServer::~LocalHttpServer()
{
    // Set before joining, so every sender thread leaves sendAll within a poll interval; the joins
    // come before the members go, since the threads use the atomics.
    iStopping = true;
    for (std::thread& sender : iSenders)
        sender.join();
    close();
}

bool LocalHttpServer::start(const QHostAddress& aAddress)
{
    if (iMode == Mode::Tls && !makeCertificate())
        return false;
    // Port 0 lets the system pick a free port; url() reads back the one chosen.
    if (!listen(aAddress, 0))
    {
        iError = errorString();
        return false;
    }
    return true;
}

QString LocalHttpServer::errorText() const
{
    return iError;
}

QString LocalHttpServer::url(const QString& aPath) const
{
    const QString scheme = iMode == Mode::Tls ? QStringLiteral("https") : QStringLiteral("http");
    // Uses the address and port actually bound, so it is meaningful only after a successful start.
    return QStringLiteral("%1://%2:%3%4").arg(scheme, serverAddress().toString(), QString::number(serverPort()), aPath);
}

QSslCertificate LocalHttpServer::certificate() const
{
    return iCertificate;
}

void LocalHttpServer::enqueue(const Reply& aReply)
{
    iQueue.append(aReply);
}

void LocalHttpServer::enqueueFor(const QByteArray& aPath, const Reply& aReply)
{
    iPathQueues[aPath].append(aReply);
}

LocalHttpServer::Reply LocalHttpServer::nextReply(const QByteArray& aPath)
{
    // The query is dropped so that replies queued with enqueueFor match any query on that path:
    // "/a?x=1" takes from the queue of "/a".
    const int query = aPath.indexOf('?');
    const QByteArray path = query < 0 ? aPath : aPath.left(query);
    auto queue = iPathQueues.find(path);
    if (queue != iPathQueues.end() && !queue->isEmpty())
        return queue->takeFirst();
    // The default is copied, never consumed, so it answers every request once the queues are
    // empty; unset, it is a 200 with an empty body.
    return iQueue.isEmpty() ? iDefault : iQueue.takeFirst();
}

void LocalHttpServer::setDefaultReply(const Reply& aReply)
{
    iDefault = aReply;
}

const QList<LocalHttpServer::Request>& LocalHttpServer::requests() const
{
    return iRequests;
}

int LocalHttpServer::connections() const
{
    return iConnections;
}

int LocalHttpServer::failedHandshakes() const
{
    return iFailedHandshakes;
}

bool LocalHttpServer::waitForRequests(int aCount, int aMilliseconds)
{
    // qWaitFor runs events, which lets the server accept and read on this same thread while the
    // test waits.
    return QTest::qWaitFor([this, aCount] { return iRequests.size() >= aCount; }, aMilliseconds);
}

bool LocalHttpServer::waitForFailedHandshakes(int aCount, int aMilliseconds)
{
    return QTest::qWaitFor([this, aCount] { return iFailedHandshakes >= aCount; }, aMilliseconds);
}

qint64 LocalHttpServer::hostileBytesSent() const
{
    return iHostileBytes;
}

bool LocalHttpServer::waitForHostileReplies(int aMilliseconds)
{
    // Zero once every drip and huge body has ended, including one on a sender thread.
    return QTest::qWaitFor([this] { return iHostileSending == 0; }, aMilliseconds);
}

qint64 LocalHttpServer::hugeBodySlack()
{
    // The server's send buffer (the kernel doubles what was asked) and the client's receive
    // buffer, which the kernel grows while the client reads at full speed, up to the most tcp_rmem
    // allows. Qt's HTTP layer reads what that buffer holds at once whenever its own buffer is
    // empty, so the client may have taken it too.
    qint64 receiveMax = 6 * 1024 * 1024;  // the kernel's default
    QFile limits(QStringLiteral("/proc/sys/net/ipv4/tcp_rmem"));
    if (limits.open(QIODevice::ReadOnly))
    {
        const QList<QByteArray> numbers = limits.readAll().simplified().split(' ');
        bool ok = false;
        // The third field is the maximum: "4096 131072 6291456" gives 6291456 and a slack of 2 *
        // 65536 + 6291456 = 6422528. A missing or unreadable file keeps the 6 MiB default.
        const qint64 value = numbers.value(2).toLongLong(&ok);
        if (ok && value > 0)
            receiveMax = value;
    }
    return 2 * HUGE_SEND_BUFFER_BYTES + receiveMax;
}

bool LocalHttpServer::makeCertificate()
{
    // The directory lives as long as the server, so the key and certificate files stay in place.
    iTlsDir = std::make_unique<QTemporaryDir>();
    if (!iTlsDir->isValid())
    {
        iError = QStringLiteral("No temporary folder for the certificate");
        return false;
    }
    const QString certPath = iTlsDir->filePath(QStringLiteral("cert.pem"));
    const QString keyPath = iTlsDir->filePath(QStringLiteral("key.pem"));
    QProcess openssl;
    openssl.setProcessChannelMode(QProcess::MergedChannels);
    // -nodes leaves the key without a passphrase so QSslKey can load it; the subjectAltName lets a
    // client that trusts certificate() match the host 127.0.0.1.
    openssl.start(QStringLiteral("openssl"),
                  {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("rsa:2048"),
                   QStringLiteral("-nodes"), QStringLiteral("-keyout"), keyPath, QStringLiteral("-out"), certPath,
                   QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"),
                   QStringLiteral("-addext"), QStringLiteral("subjectAltName=IP:127.0.0.1")});
    if (!openssl.waitForStarted(10000) || !openssl.waitForFinished(60000) ||
        openssl.exitStatus() != QProcess::NormalExit || openssl.exitCode() != 0)
    {
        if (openssl.state() != QProcess::NotRunning)
        {
            openssl.kill();
            openssl.waitForFinished(5000);
        }
        iError = QStringLiteral("openssl failed: ") + QString::fromLocal8Bit(openssl.readAll());
        return false;
    }
    const QList<QSslCertificate> certificates = QSslCertificate::fromPath(certPath, QSsl::Pem);
    QFile keyFile(keyPath);
    if (certificates.isEmpty() || !keyFile.open(QIODevice::ReadOnly))
    {
        iError = QStringLiteral("Could not read the generated certificate or key");
        return false;
    }
    iCertificate = certificates.first();
    iKey = QSslKey(&keyFile, QSsl::Rsa, QSsl::Pem);
    if (iKey.isNull())
    {
        iError = QStringLiteral("Generated key is not usable");
        return false;
    }
    return true;
}

void LocalHttpServer::incomingConnection(qintptr aDescriptor)
{
    ++iConnections;
    QTcpSocket* socket = nullptr;
    if (iMode == Mode::Tls)
    {
        auto* sslSocket = new QSslSocket(this);
        if (!sslSocket->setSocketDescriptor(aDescriptor))
        {
            delete sslSocket;
            return;
        }
        sslSocket->setLocalCertificate(iCertificate);
        sslSocket->setPrivateKey(iKey);
        sslSocket->setPeerVerifyMode(QSslSocket::VerifyNone); // clients bring no certificate
        connect(sslSocket, &QSslSocket::encrypted, this, [sslSocket] { sslSocket->setProperty(ENCRYPTED, true); });
        sslSocket->startServerEncryption();
        socket = sslSocket;
    }
    else
    {
        socket = new QTcpSocket(this);
        if (!socket->setSocketDescriptor(aDescriptor))
        {
            delete socket;
            return;
        }
    }
    // The buffer entry marks the socket as live; onReadable ignores sockets that no longer have
    // one.
    iBuffers.insert(socket, QByteArray());
    connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadable(socket); });
    // The socket is deleted later rather than here, since this runs inside its own signal.
    connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
        if (iMode == Mode::Tls && !socket->property(HANDLED).toBool())
            ++iFailedHandshakes;
        iBuffers.remove(socket);
        socket->deleteLater();
    });
}

void LocalHttpServer::onReadable(QTcpSocket* aSocket)
{
    if (!iBuffers.contains(aSocket))
        return;
    iBuffers[aSocket].append(aSocket->readAll());
    // Several pipelined requests may be buffered; parsing goes on until one is incomplete or the
    // connection is no longer connected.
    while (parseOne(aSocket))
    {
    }
}

bool LocalHttpServer::parseOne(QTcpSocket* aSocket)
{
    QByteArray& buffer = iBuffers[aSocket];
    const int headerEnd = buffer.indexOf("\r\n\r\n");
    if (headerEnd < 0)
    {
        if (buffer.size() > MAX_HEADER_BYTES)
            aSocket->abort();
        return false;
    }
    const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    if (requestLine.size() < 3)
    {
        aSocket->abort();
        return false;
    }
    Request request;
    request.method = requestLine.at(0);
    request.path = requestLine.at(1);
    // Header lines are split at LF and trimmed, dropping the CR; a line without a name before a
    // colon is skipped.
    for (int i = 1; i < lines.size(); ++i)
    {
        const QByteArray line = lines.at(i).trimmed();
        const int colon = line.indexOf(':');
        if (colon > 0)
            request.headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
    }
    bool lengthOk = true;
    const QByteArray lengthText = request.header("Content-Length");
    // A missing Content-Length means no body; text that is not a number, or a negative one, aborts
    // the connection.
    const int length = lengthText.isEmpty() ? 0 : lengthText.toInt(&lengthOk);
    if (!lengthOk || length < 0)
    {
        aSocket->abort();
        return false;
    }
    const int bodyStart = headerEnd + 4;
    // The body is not all here yet: the buffer is kept whole and parsed again on the next read.
    if (buffer.size() < bodyStart + length)
        return false;
    request.body = buffer.mid(bodyStart, length);
    // The consumed request leaves the buffer, so a pipelined one starts at its front.
    buffer.remove(0, bodyStart + length);

    aSocket->setProperty(HANDLED, true);
    iRequests.append(request);
    answer(aSocket, nextReply(request.path));
    // An ordinary reply starts closing the connection, which ends the loop; a reply that leaves it
    // connected, such as a silent one, lets a further buffered request be answered too.
    return aSocket->state() == QAbstractSocket::ConnectedState;
}

void LocalHttpServer::answer(QTcpSocket* aSocket, const Reply& aReply)
{
    if (aReply.silent)
        return;
    if (aReply.hostility != Hostility::None)
    {
        answerHostile(aSocket, aReply);
        return;
    }
    QByteArray text = "HTTP/1.1 " + QByteArray::number(aReply.status) + ' ' + reasonPhrase(aReply.status) + "\r\n";
    for (const Header& h : aReply.headers)
        text += h.first + ": " + h.second + "\r\n";
    // The true Content-Length and Connection: close follow any scripted headers;
    // disconnectFromHost then closes once the text is written.
    text += "Content-Length: " + QByteArray::number(aReply.body.size()) + "\r\n";
    text += "Connection: close\r\n\r\n";
    text += aReply.body;
    aSocket->write(text);
    aSocket->disconnectFromHost();
}

void LocalHttpServer::answerHostile(QTcpSocket* aSocket, const Reply& aReply)
{
    QByteArray head = "HTTP/1.1 " + QByteArray::number(aReply.status) + ' ' + reasonPhrase(aReply.status) + "\r\n";
    for (const Header& h : aReply.headers)
        head += h.first + ": " + h.second + "\r\n";
    // WrongLength announces 100 bytes more than it sends (a 10-byte body claims 110); an announced
    // huge body claims 1 GiB; an unannounced one has no length, so only the connection's end ends
    // it; the others announce their true length.
    if (aReply.hostility == Hostility::WrongLength)
        head += "Content-Length: " + QByteArray::number(aReply.body.size() + 100) + "\r\n";
    else if (aReply.hostility == Hostility::HugeBody && aReply.announced)
        head += "Content-Length: " + QByteArray::number(HUGE_LIMIT_BYTES * 2) + "\r\n";
    else if (aReply.hostility != Hostility::HugeBody)
        head += "Content-Length: " + QByteArray::number(aReply.body.size()) + "\r\n";
    head += "Connection: close\r\n\r\n";
    // In TLS mode the bytes must pass through QSslSocket to be encrypted, so only a plain huge
    // body can go to the raw descriptor from a thread.
    if (aReply.hostility == Hostility::HugeBody && iMode == Mode::Plain)
    {
        sendHugeBodyFromThread(aSocket, head);
        return;
    }
    aSocket->write(head);

    // The timers and signal handlers below may outlive the socket; QPointer turns null once it is
    // deleted.
    QPointer<QTcpSocket> socket(aSocket);
    // Body bytes are written and counted only while connected; the head is never counted.
    const auto send = [this, socket](const QByteArray& bytes) {
        if (socket && socket->state() == QAbstractSocket::ConnectedState)
        {
            socket->write(bytes);
            iHostileBytes += bytes.size();
        }
    };
    switch (aReply.hostility)
    {
    case Hostility::CloseMidBody:
        // Half rounded down: an 11-byte body sends 5 bytes. The flush hands them to the system
        // before the abort.
        send(aReply.body.left(aReply.body.size() / 2));
        aSocket->flush();
        aSocket->abort();
        return;
    case Hostility::WrongLength:
        send(aReply.body);
        aSocket->disconnectFromHost();
        return;
    case Hostility::Drip:
    {
        ++iHostileSending;
        auto* timer = new QTimer(aSocket);
        auto next = std::make_shared<int>(0);
        const QByteArray body = aReply.body;
        // At least one byte per tick, so a dripBytes of 0 still ends.
        const int step = std::max(1, aReply.dripBytes);
        const auto finish = [this, timer] {
            timer->stop();
            --iHostileSending;
        };
        connect(timer, &QTimer::timeout, this, [socket, timer, next, body, step, send, finish] {
            // With a 10-byte body and step 4 the ticks send 4, 4 and 2 bytes, and the fourth tick
            // finishes and closes.
            if (!socket || socket->state() != QAbstractSocket::ConnectedState || *next >= body.size())
            {
                finish();
                if (socket && socket->state() == QAbstractSocket::ConnectedState)
                    socket->disconnectFromHost();
                return;
            }
            send(body.mid(*next, step));
            *next += step;
        });
        // finish stops the timer, so the isActive check keeps a client's disconnect and the last
        // tick from both decrementing.
        connect(aSocket, &QTcpSocket::disconnected, timer, [timer, finish] {
            if (timer->isActive())
                finish();
        });
        timer->start(aReply.dripIntervalMs);
        return;
    }
    case Hostility::HugeBody:
    {
        ++iHostileSending;
        auto sent = std::make_shared<qint64>(0);
        // end may be reached through disconnected, errorOccurred and the limit; the flag lets only
        // the first decrement.
        auto ended = std::make_shared<bool>(false);
        const auto end = [this, ended] {
            if (!*ended)
            {
                *ended = true;
                --iHostileSending;
            }
        };
        const QByteArray chunk(HUGE_CHUNK_BYTES, '7');
        // Runs at start and on every bytesWritten, keeping the socket's queue near the high-water
        // mark.
        const auto refill = [socket, sent, chunk, send, end] {
            while (socket && socket->state() == QAbstractSocket::ConnectedState
                   && socket->bytesToWrite() < HUGE_HIGH_WATER_BYTES)
            {
                if (*sent >= HUGE_LIMIT_BYTES)
                {
                    end();
                    // At the limit the connection is reset rather than closed, so the cut-off body
                    // cannot pass as complete.
                    resetOnClose(static_cast<int>(socket->socketDescriptor()));
                    socket->abort();
                    return;
                }
                send(chunk);
                *sent += chunk.size();
            }
        };
        connect(aSocket, &QTcpSocket::bytesWritten, this, refill);
        connect(aSocket, &QTcpSocket::disconnected, this, end);
        connect(aSocket, &QAbstractSocket::errorOccurred, this, end);
        refill();
        return;
    }
    case Hostility::None:
        return;
    }
}

void LocalHttpServer::sendHugeBodyFromThread(QTcpSocket* aSocket, const QByteArray& aHead)
{
    // The thread writes to a duplicate of the connection, which stays open when the socket of
    // this thread goes: only the thread's close ends it.
    const int descriptor = ::dup(static_cast<int>(aSocket->socketDescriptor()));
    // Reading stops, so no further request on this connection is parsed.
    disconnect(aSocket, &QTcpSocket::readyRead, this, nullptr);
    // Deferred because parseOne still reads the socket's state after answer returns; the abort
    // closes only the socket's own descriptor.
    QTimer::singleShot(0, aSocket, [aSocket] { aSocket->abort(); });
    if (descriptor < 0)
        return;
    // A small send buffer keeps little waiting on the server's side; hugeBodySlack counts it
    // doubled.
    const int sendBuffer = HUGE_SEND_BUFFER_BYTES;
    ::setsockopt(descriptor, SOL_SOCKET, SO_SNDBUF, &sendBuffer, sizeof sendBuffer);
    // Incremented before the thread starts, so waitForHostileReplies cannot see zero before it has
    // begun.
    ++iHostileSending;
    iSenders.emplace_back([this, descriptor, aHead] {
        const QByteArray chunk(HUGE_CHUNK_BYTES, '7');
        qint64 sent = 0;
        // The head is sent uncounted; each chunk adds to iHostileBytes as the kernel takes it.
        bool open = sendAll(descriptor, aHead.constData(), aHead.size(), iStopping, nullptr);
        while (open && sent < HUGE_LIMIT_BYTES)
        {
            open = sendAll(descriptor, chunk.constData(), chunk.size(), iStopping, &iHostileBytes);
            sent += chunk.size();
        }
        // Whether the limit was reached or the client left, the connection ends with a reset.
        resetOnClose(descriptor);
        ::close(descriptor);
        // Decremented only after the descriptor is closed, so a finished wait means the connection
        // is gone.
        --iHostileSending;
    });
    emit hugeBodyStarted();
}
