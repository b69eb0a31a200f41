/*
 * Single-instance signalling over POSIX calls. create claims a name by locking a lock file beside
 * the socket path, then makes a self-pipe and a listening Unix socket. pulse signals the holder
 * from another process by connecting once and closing. The holder's thread blocks in wait on both
 * the socket and the pipe; wake writes a byte to the pipe so another thread can end that wait. The
 * destructor closes the socket and unlinks its file, closes the pipe, then deletes the lock.
 */
#include "SingleInstanceEvent.h"

#include "QtSingleApplication/SingleInstanceFolder.h"
#include "QtSingleApplication/SingleInstanceServer.h"
#include "QtSingleApplication/UserLockFile.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <memory>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

QString SingleInstanceEvent::socketPath(const QString& name)
{
    const QString folder = SingleInstanceFolder::forSocket(name);
    return folder.isEmpty() ? QString() : folder + QLatin1Char('/') + name;
}

SingleInstanceEvent::Claim SingleInstanceEvent::create(const QString& name)
{
    Claim claim;
    const QString folder = SingleInstanceFolder::forSocket(name, &claim.notes);
    if (folder.isEmpty())
        return claim;
    const QString path = folder + QLatin1Char('/') + name;
    auto lock = std::make_unique<UserLockFile>(path + QStringLiteral(".lock"));
    // The lock comes first: only its holder may replace the socket file.
    switch (lock->tryLock())
    {
    case UserLockFile::HeldElsewhere: claim.heldElsewhere = true; return claim;
    case UserLockFile::Failed: claim.notes << lock->errorString(); return claim;
    case UserLockFile::Locked: break;
    }
    auto* event = new SingleInstanceEvent;
    event->iLock = lock.release();
    event->iPath = path;
    // Non-blocking, so the drain loops stop once the pipe is empty and wake never blocks on a full
    // pipe; close-on-exec keeps children from inheriting the ends.
    if (::pipe2(event->iWakeFds, O_CLOEXEC | O_NONBLOCK) != 0)
    {
        claim.notes << QStringLiteral("cannot make a pipe: %1").arg(qt_error_string(errno));
        // The destructor also deletes the lock taken above.
        delete event;
        return claim;
    }
    // Holding the lock, any socket file left there is a dead instance's.
    QString error;
    event->iListenFd = SingleInstanceServer::listenUserOnly(path, &error);
    // The claim is still returned with its event; only pulses go unseen.
    if (event->iListenFd < 0)
        claim.notes << error + QStringLiteral("; a later start cannot make this one show itself");
    claim.event = event;
    return claim;
}

bool SingleInstanceEvent::pulse(const QString& name)
{
    const QByteArray native = QFile::encodeName(socketPath(name));
    sockaddr_un address;
    // sun_path must also hold the terminating NUL, hence the check with >=; the memset supplies
    // that NUL.
    if (native.isEmpty() || native.size() >= int(sizeof(address.sun_path)))
        return false;
    std::memset(&address, 0, sizeof(address));
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, native.constData(), size_t(native.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    // A successful connect is the whole signal: no bytes are sent, and the holder sees a pending
    // connection.
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    ::close(fd);
    return ok;
}

SingleInstanceEvent::~SingleInstanceEvent()
{
    if (iListenFd >= 0)
    {
        ::close(iListenFd);
        ::unlink(QFile::encodeName(iPath).constData());
    }
    for (int fd : iWakeFds)
    {
        if (fd >= 0)
            ::close(fd);
    }
    delete iLock;
}

SingleInstanceEvent::WaitResult SingleInstanceEvent::wait(int timeoutMs)
{
    // With no socket iListenFd is -1, which poll skips, so only wake or the timeout ends the wait.
    pollfd fds[2] = {{iListenFd, POLLIN, 0}, {iWakeFds[0], POLLIN, 0}};
    int ready = 0;
    do
        ready = ::poll(fds, 2, timeoutMs);
    while (ready < 0 && errno == EINTR);
    if (ready < 0)
        return Failed;
    // A wake is checked before a pulse; a pulse that arrived at the same time stays queued for the
    // next wait.
    if ((fds[1].revents & POLLIN) != 0)
    {
        char drain[16];
        while (::read(iWakeFds[0], drain, sizeof(drain)) > 0)
        {
        }
        return Woken;
    }
    if ((fds[0].revents & POLLIN) != 0)
    {
        discardPulses();
        return Signalled;
    }
    // A timeout, where poll returns 0, also gives Failed.
    return Failed;
}

void SingleInstanceEvent::wake()
{
    // The result is ignored: a full pipe already holds a pending wake.
    const char byte = 1;
    (void)::write(iWakeFds[1], &byte, 1);
}

bool SingleInstanceEvent::rest(int timeoutMs)
{
    pollfd fd = {iWakeFds[0], POLLIN, 0};
    int ready = 0;
    do
        ready = ::poll(&fd, 1, timeoutMs);
    while (ready < 0 && errno == EINTR);
    // A timeout or a poll error means no wake.
    if (ready <= 0)
        return false;
    char drain[16];
    while (::read(iWakeFds[0], drain, sizeof(drain)) > 0)
    {
    }
    // Woken: say so again to the wait that follows.
    wake();
    return true;
}

void SingleInstanceEvent::discardPulses()
{
    for (;;)
    {
        // Each waiting connection is accepted and closed at once; the loop ends at the first
        // accept that fails.
        const int peer = ::accept4(iListenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (peer < 0)
            return;
        ::close(peer);
    }
}
