#include "QtSingleApplication/QtSingleApplication.h"

#include <QDataStream>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>
#include <QTimer>
#include <QWidget>

#include <algorithm>

namespace
{
// A connection that has not delivered its message by then is dropped.
constexpr int SERVER_READ_TIMEOUT_MS = 5000;

QString runtimeFolder()
{
    // Qt checks that the folder belongs to the user and is closed to others (else it uses its own).
    return QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
}
}

QtSingleApplication::QtSingleApplication(int& argc, char** argv, bool GUIenabled)
    : QApplication(argc, argv, GUIenabled), iId(QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName())
{
    QDir().mkpath(runtimeFolder());
    iLock = new QLockFile(lockFilePath(iId));
    // A lock left by an instance that died is taken over (Qt checks the process).
    if (!iLock->tryLock(0))
    {
        iRunning = true;
        return;
    }
    iServer = new QLocalServer(this);
    iServer->setSocketOptions(QLocalServer::UserAccessOption);
    QLocalServer::removeServer(socketPath(iId));
    if (!iServer->listen(socketPath(iId)))
        qWarning("Single instance: cannot listen: %s", qPrintable(iServer->errorString()));
    connect(iServer, &QLocalServer::newConnection, this, &QtSingleApplication::onNewConnection);
}

QtSingleApplication::~QtSingleApplication()
{
    if (iServer != nullptr)
        iServer->close();
    delete iLock;
}

bool QtSingleApplication::isRunning() const { return iRunning; }
QString QtSingleApplication::id() const { return iId; }
QString QtSingleApplication::lockFilePath(const QString& id) { return runtimeFolder() + QLatin1Char('/') + id + QStringLiteral(".lock"); }
QString QtSingleApplication::socketPath(const QString& id) { return runtimeFolder() + QLatin1Char('/') + id + QStringLiteral(".socket"); }

void QtSingleApplication::setActivationWindow(QWidget* window, bool activateOnMessage)
{
    iActivationWindow = window;
    iActivateOnMessage = activateOnMessage;
}

QWidget* QtSingleApplication::activationWindow() const { return iActivationWindow.data(); }

bool QtSingleApplication::sendMessage(const QString& message, int timeout)
{
    if (!iRunning)
        return false;
    const QByteArray payload = message.toUtf8();
    if (payload.size() > MAX_MESSAGE_BYTES)
        return false;
    QElapsedTimer clock;
    clock.start();
    const auto left = [&clock, timeout] { return std::max(0, timeout - int(clock.elapsed())); };

    QLocalSocket socket;
    socket.connectToServer(socketPath(iId));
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

void QtSingleApplication::onNewConnection()
{
    while (QLocalSocket* socket = iServer->nextPendingConnection())
    {
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readMessage(socket); });
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        QTimer::singleShot(SERVER_READ_TIMEOUT_MS, socket, [socket] { socket->abort(); });
        readMessage(socket);
    }
}

void QtSingleApplication::readMessage(QLocalSocket* socket)
{
    if (socket->property("done").toBool() || socket->bytesAvailable() < 4)
        return;
    quint32 length = 0;
    QDataStream(socket->peek(4)) >> length;
    if (length > quint32(MAX_MESSAGE_BYTES))
    {
        socket->abort();
        return;
    }
    if (socket->bytesAvailable() < qint64(4 + length))
        return;
    socket->read(4);
    const QString message = QString::fromUtf8(socket->read(length));
    socket->setProperty("done", true);
    // Acknowledge first: what the receiver does with the message may take a while.
    socket->write(&ACK, 1);
    socket->flush();
    socket->disconnectFromServer();
    if (iActivateOnMessage && !iActivationWindow.isNull())
    {
        iActivationWindow->show();
        iActivationWindow->raise();
        iActivationWindow->activateWindow();
    }
    emit messageReceived(message);
}
