#include "SingleInstanceEvent.h"

#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QStandardPaths>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace
{
bool fillAddress(const QString& path, sockaddr_un& address)
{
    const QByteArray native = QFile::encodeName(path);
    if (native.size() >= int(sizeof(address.sun_path)))
        return false;
    std::memset(&address, 0, sizeof(address));
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, native.constData(), size_t(native.size()));
    return true;
}
}

QString SingleInstanceEvent::socketPath(const QString& name)
{
    // Qt makes sure the runtime folder is the user's own and closed to others.
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    QDir().mkpath(folder);
    return folder + QLatin1Char('/') + name;
}

SingleInstanceEvent* SingleInstanceEvent::create(const QString& name)
{
    const QString path = socketPath(name);
    auto* lock = new QLockFile(path + QStringLiteral(".lock"));
    if (!lock->tryLock(0))
    {
        delete lock;
        return nullptr;
    }
    sockaddr_un address;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    // Holding the lock, any socket file left there is a dead instance's.
    ::unlink(QFile::encodeName(path).constData());
    const mode_t oldMask = ::umask(0077);
    const bool bound = fd >= 0 && fillAddress(path, address)
        && ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 && ::listen(fd, 8) == 0;
    ::umask(oldMask);
    auto* event = new SingleInstanceEvent;
    event->iLock = lock;
    event->iPath = path;
    event->iListenFd = fd;
    if (!bound || ::pipe2(event->iWakeFds, O_CLOEXEC | O_NONBLOCK) != 0)
    {
        delete event;
        return nullptr;
    }
    ::chmod(QFile::encodeName(path).constData(), S_IRUSR | S_IWUSR);
    return event;
}

bool SingleInstanceEvent::pulse(const QString& name)
{
    sockaddr_un address;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    const bool ok = fillAddress(socketPath(name), address)
        && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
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
    pollfd fds[2] = {{iListenFd, POLLIN, 0}, {iWakeFds[0], POLLIN, 0}};
    int ready = 0;
    do
        ready = ::poll(fds, 2, timeoutMs);
    while (ready < 0 && errno == EINTR);
    if (ready < 0)
        return Failed;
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
    return Failed;
}

void SingleInstanceEvent::wake()
{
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
        const int peer = ::accept4(iListenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (peer < 0)
            return;
        ::close(peer);
    }
}
