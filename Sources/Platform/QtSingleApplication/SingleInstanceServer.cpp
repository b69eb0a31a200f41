#include "QtSingleApplication/SingleInstanceServer.h"

#include "QtSingleApplication/SingleInstanceFolder.h"

#include <QDataStream>
#include <QElapsedTimer>
#include <QFile>
#include <QLocalSocket>
#include <QSocketNotifier>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace
{
constexpr int LISTEN_BACKLOG = 64;
// Connections taken per wake of the event loop, so that a burst does not hold it up.
constexpr int ACCEPTS_PER_WAKE = 64;
// With no descriptor left and no connection of ours to close, a pause rather than a busy loop on
// a socket that stays readable.
constexpr int NO_DESCRIPTOR_PAUSE_MS = 200;
}

SingleInstanceServer::SingleInstanceServer(const QString& path, int readTimeoutMs, QObject* parent)
    : QObject(parent),
      iPath(path),
      iReadTimeoutMs(readTimeoutMs)
{
    iCheck.setInterval(CHECK_INTERVAL_MS);
    connect(&iCheck, &QTimer::timeout, this, &SingleInstanceServer::check);
}

SingleInstanceServer::~SingleInstanceServer()
{
    stopListening();
    // A socket closed by its destructor would otherwise call back into a half-destroyed server.
    for (QLocalSocket* socket : findChildren<QLocalSocket*>(QString(), Qt::FindDirectChildrenOnly))
    {
        socket->disconnect(this);
        delete socket;
    }
}

bool SingleInstanceServer::listen()
{
    stopListening();
    iCheck.start();
    QString error;
    const int fd = listenUserOnly(iPath, &error);
    if (fd < 0)
    {
        iError = error;
        report(error);
        return false;
    }
    iListenFd = fd;
    struct stat info;
    if (::stat(QFile::encodeName(iPath).constData(), &info) == 0)
    {
        iDevice = info.st_dev;
        iInode = info.st_ino;
    }
    iNotifier = new QSocketNotifier(iListenFd, QSocketNotifier::Read, this);
    connect(iNotifier, &QSocketNotifier::activated, this, &SingleInstanceServer::acceptPending);
    iError.clear();
    if (!iReported.isEmpty())
        report(QString());
    return true;
}

bool SingleInstanceServer::isListening() const { return iListenFd >= 0; }
QString SingleInstanceServer::errorString() const { return iError; }
QString SingleInstanceServer::path() const { return iPath; }
int SingleInstanceServer::connectionCount() const { return iConnections.size(); }

bool SingleInstanceServer::sendMessage(const QString& path, const QString& message, int timeout)
{
    const QByteArray payload = message.toUtf8();
    if (payload.size() > MAX_MESSAGE_BYTES)
        return false;
    QElapsedTimer clock;
    clock.start();
    const auto left = [&clock, timeout] { return std::max(0, timeout - int(clock.elapsed())); };

    QLocalSocket socket;
    socket.connectToServer(path);
    if (!socket.waitForConnected(left()))
        return false;
    QByteArray frame;
    QDataStream(&frame, QIODevice::WriteOnly) << quint32(payload.size());
    frame += payload;
    socket.write(frame);
    while (socket.bytesToWrite() > 0)
    {
        if (left() == 0 || !socket.waitForBytesWritten(left()))
            return false;
    }
    while (socket.bytesAvailable() < 1)
    {
        if (left() == 0 || !socket.waitForReadyRead(left()))
            return false;
    }
    char answer = 0;
    return socket.read(&answer, 1) == 1 && answer == ACK;
}

int SingleInstanceServer::listenUserOnly(const QString& path, QString* error)
{
    const QByteArray native = QFile::encodeName(path);
    if (!SingleInstanceFolder::fitsSocketAddress(path))
    {
        *error = QStringLiteral("the path is too long for a local socket: %1").arg(path);
        return -1;
    }
    sockaddr_un address;
    std::memset(&address, 0, sizeof(address));
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, native.constData(), size_t(native.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
    {
        *error = QStringLiteral("cannot make a local socket for %1: %2").arg(path, qt_error_string(errno));
        return -1;
    }
    // Linux gives the socket file the mode of the socket bound to it: never open to others, not
    // for a moment, and without touching the process's umask under other threads.
    ::fchmod(fd, S_IRUSR | S_IWUSR);
    ::unlink(native.constData());
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 || ::listen(fd, LISTEN_BACKLOG) != 0)
    {
        *error = QStringLiteral("cannot listen on %1: %2").arg(path, qt_error_string(errno));
        ::close(fd);
        return -1;
    }
    ::chmod(native.constData(), S_IRUSR | S_IWUSR);
    return fd;
}

void SingleInstanceServer::acceptPending()
{
    for (int taken = 0; taken < ACCEPTS_PER_WAKE && iListenFd >= 0; ++taken)
    {
        const int fd = ::accept4(iListenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd >= 0)
        {
            adopt(fd);
            continue;
        }
        const int error = errno;
        switch (error)
        {
        case EAGAIN: return;
        case EINTR:
        case ECONNABORTED:
        case EPROTO:
            // That peer gave up; the next one may not have.
            continue;
        case EMFILE:
        case ENFILE:
        case ENOBUFS:
        case ENOMEM:
            // Out of descriptors: the oldest waiting connection makes room for the newest.
            if (!iConnections.isEmpty())
            {
                drop(iConnections.first());
                continue;
            }
            report(QStringLiteral("cannot take a connection on %1: %2").arg(iPath, qt_error_string(error)));
            iNotifier->setEnabled(false);
            QTimer::singleShot(NO_DESCRIPTOR_PAUSE_MS, iNotifier,
                               [notifier = iNotifier] { notifier->setEnabled(true); });
            return;
        default:
            // The socket itself is broken: the next check listens again.
            report(QStringLiteral("the local socket %1 failed: %2").arg(iPath, qt_error_string(error)));
            stopListening();
            return;
        }
    }
}

void SingleInstanceServer::adopt(int fd)
{
    if (iConnections.size() >= MAX_CONNECTIONS)
        drop(iConnections.first());
    auto* socket = new QLocalSocket(this);
    if (!socket->setSocketDescriptor(fd, QLocalSocket::ConnectedState, QIODevice::ReadWrite))
    {
        ::close(fd);
        delete socket;
        return;
    }
    iConnections.append(socket);
    // Taking connections again: a later trouble is new.
    iReported.clear();
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readMessage(socket); });
    connect(socket, &QLocalSocket::disconnected, this, [this, socket] { drop(socket); });
    QTimer::singleShot(iReadTimeoutMs, socket, [this, socket] { drop(socket); });
    readMessage(socket);
}

void SingleInstanceServer::readMessage(QLocalSocket* socket)
{
    if (!iConnections.contains(socket) || socket->bytesAvailable() < 4)
        return;
    quint32 length = 0;
    QDataStream(socket->peek(4)) >> length;
    if (length > quint32(MAX_MESSAGE_BYTES))
    {
        drop(socket);
        return;
    }
    if (socket->bytesAvailable() < qint64(4 + length))
        return;
    socket->read(4);
    const QString message = QString::fromUtf8(socket->read(length));
    // Delivered: no longer counted as waiting, closed once the answer is out (or at the time-out).
    iConnections.removeOne(socket);
    // Acknowledge first: what the receiver does with the message may take a while.
    socket->write(&ACK, 1);
    socket->flush();
    socket->disconnectFromServer();
    emit messageReceived(message);
}

void SingleInstanceServer::drop(QLocalSocket* socket)
{
    iConnections.removeOne(socket);
    socket->disconnect(this);
    // Closes the descriptor now; the object goes with the event loop.
    socket->abort();
    socket->deleteLater();
}

void SingleInstanceServer::check()
{
    if (iListenFd >= 0 && socketFileIsOurs())
        return;
    if (iListenFd >= 0)
        report(QStringLiteral("the local socket %1 is gone").arg(iPath));
    listen();
}

bool SingleInstanceServer::socketFileIsOurs() const
{
    struct stat info;
    return ::lstat(QFile::encodeName(iPath).constData(), &info) == 0 && S_ISSOCK(info.st_mode) && info.st_dev == iDevice
           && info.st_ino == iInode;
}

void SingleInstanceServer::stopListening()
{
    if (iNotifier != nullptr)
    {
        // May be the notifier whose signal is being handled.
        iNotifier->setEnabled(false);
        iNotifier->deleteLater();
        iNotifier = nullptr;
    }
    if (iListenFd >= 0)
    {
        if (socketFileIsOurs())
            ::unlink(QFile::encodeName(iPath).constData());
        ::close(iListenFd);
        iListenFd = -1;
    }
}

void SingleInstanceServer::report(const QString& text)
{
    if (text == iReported)
        return;
    iReported = text;
    emit notice(text.isEmpty() ? QStringLiteral("listening again on %1").arg(iPath) : text);
}
