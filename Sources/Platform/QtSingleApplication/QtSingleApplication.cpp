/*
 * Decides at construction which of three states the instance is in. It has failed when no folder
 * is usable or the lock errs; it is running elsewhere when the lock is held by another; or it is
 * the owner, holding the lock and listening through SingleInstanceServer. The owner's received
 * messages optionally raise the activation window and are re-emitted. Notes go to standard error
 * and are buffered until a sink is set.
 */
#include "QtSingleApplication/QtSingleApplication.h"

#include "QtSingleApplication/SingleInstanceFolder.h"
#include "QtSingleApplication/SingleInstanceServer.h"
#include "QtSingleApplication/UserLockFile.h"

#include <QFileInfo>
#include <QWidget>

#include <cstdio>

// completeBaseName drops only the last suffix, for example "/opt/x/tool.bin" gives "tool".
QtSingleApplication::QtSingleApplication(int& argc, char** argv, bool GUIenabled)
    : QApplication(argc, argv, GUIenabled), iId(QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName())
{
    QStringList notes;
    // The socket name is passed so that the folder is chosen for the full socket path's length;
    // the lock file uses the same folder.
    iFolder = SingleInstanceFolder::forSocket(iId + QStringLiteral(".socket"), &notes);
    for (const QString& text : notes)
        note(text);
    // With no folder neither iRunning nor the claim is set, and iLock stays null.
    if (iFolder.isEmpty())
    {
        iFailed = true;
        return;
    }
    iLock = new UserLockFile(lockFilePath());
    switch (iLock->tryLock())
    {
    // Another instance holds the lock, so no server is made here and sendMessage goes to that
    // instance's socket.
    case UserLockFile::HeldElsewhere: iRunning = true; return;
    case UserLockFile::Failed:
        note(iLock->errorString());
        iFailed = true;
        return;
    case UserLockFile::Locked: break;
    }
    // The server is made only once this instance holds the lock.
    iServer = new SingleInstanceServer(socketPath(), SingleInstanceServer::READ_TIMEOUT_MS, this);
    connect(iServer, &SingleInstanceServer::notice, this, &QtSingleApplication::note);
    connect(iServer, &SingleInstanceServer::messageReceived, this, &QtSingleApplication::onMessage);
    // A failure is said by the server, which tries again by itself.
    iServer->listen();
}

QtSingleApplication::~QtSingleApplication() { releaseClaim(); }

// A second call finds both pointers null and deletes nothing.
void QtSingleApplication::releaseClaim()
{
    // The socket first: a copy that finds the lock free must not find our socket still there.
    delete iServer;
    iServer = nullptr;
    delete iLock;
    iLock = nullptr;
}

// The claim is judged by the server alone.
bool QtSingleApplication::holdsClaim() const { return iServer != nullptr; }

bool QtSingleApplication::isRunning() const { return iRunning; }
bool QtSingleApplication::hasFailed() const { return iFailed; }
QString QtSingleApplication::id() const { return iId; }
QString QtSingleApplication::lockFilePath() const { return iFolder + QLatin1Char('/') + iId + QStringLiteral(".lock"); }
QString QtSingleApplication::socketPath() const { return iFolder + QLatin1Char('/') + iId + QStringLiteral(".socket"); }

void QtSingleApplication::setActivationWindow(QWidget* window, bool activateOnMessage)
{
    iActivationWindow = window;
    iActivateOnMessage = activateOnMessage;
}

QWidget* QtSingleApplication::activationWindow() const { return iActivationWindow.data(); }

bool QtSingleApplication::sendMessage(const QString& message, int timeout)
{
    // Only an instance that found the lock held sends. The owner and a failed instance return
    // false without connecting.
    if (!iRunning)
        return false;
    return SingleInstanceServer::sendMessage(socketPath(), message, timeout);
}

void QtSingleApplication::setNoteSink(NoteSink sink)
{
    iNoteSink = std::move(sink);
    // An empty sink leaves the buffered notes waiting for a later one.
    if (!iNoteSink)
        return;
    for (const QString& text : iNotes)
        iNoteSink(text);
    iNotes.clear();
}

void QtSingleApplication::note(const QString& text)
{
    // Straight to the stream: a message handler may not be there yet, or may drop warnings.
    std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
    std::fflush(stderr);
    if (iNoteSink)
        iNoteSink(text);
    else
        iNotes.append(text);
}

void QtSingleApplication::onMessage(const QString& message)
{
    // The QPointer reads null once the widget is destroyed, so activation is then skipped.
    if (iActivateOnMessage && !iActivationWindow.isNull())
    {
        iActivationWindow->show();
        iActivationWindow->raise();
        iActivationWindow->activateWindow();
    }
    emit messageReceived(message);
}
