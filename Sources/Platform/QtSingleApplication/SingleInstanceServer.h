#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

#include <sys/types.h>

class QLocalSocket;
class QSocketNotifier;

// The running instance's end of the hand-over: a local socket open to the user alone that takes
// one message per connection and acknowledges it. A burst of connections cannot end it: it holds
// at most MAX_CONNECTIONS at once (a new one closes the oldest, and so does running out of
// descriptors), closes a connection that has not delivered its message within the read time-out,
// and listens again when its socket is gone or could not be made.
//
// Messages: a 32-bit big-endian length, then that many bytes of UTF-8 (at most MAX_MESSAGE_BYTES);
// the answer is one byte, ACK.
class SingleInstanceServer : public QObject
{
    Q_OBJECT
public:
    static constexpr int MAX_MESSAGE_BYTES = 64 * 1024;
    static constexpr char ACK = 0x06;
    static constexpr int MAX_CONNECTIONS = 16;
    static constexpr int READ_TIMEOUT_MS = 5000;
    // How often the socket is checked, and listened on again when it is gone.
    static constexpr int CHECK_INTERVAL_MS = 2000;

    explicit SingleInstanceServer(const QString& path, int readTimeoutMs = READ_TIMEOUT_MS, QObject* parent = nullptr);
    ~SingleInstanceServer() override;

    // Listens on the path, replacing a file left there (the caller holds the lock). False with
    // errorString(); the server tries again by itself.
    bool listen();
    bool isListening() const;
    QString errorString() const;
    QString path() const;
    int connectionCount() const;

    // The other end: true when the server at the path acknowledged the message within timeout ms.
    static bool sendMessage(const QString& path, const QString& message, int timeout);
    // A listening local socket at the path, created 0600 (a file left there is replaced); -1 with
    // the reason.
    static int listenUserOnly(const QString& path, QString* error);

signals:
    void messageReceived(const QString& message);
    // Said once for each new trouble with the socket, and once when it listens again after one.
    void notice(const QString& text);

private:
    void acceptPending();
    void adopt(int fd);
    void readMessage(QLocalSocket* socket);
    void drop(QLocalSocket* socket);
    void check();
    bool socketFileIsOurs() const;
    void stopListening();
    void report(const QString& text);

    QString iPath;
    int iReadTimeoutMs;
    int iListenFd = -1;
    dev_t iDevice = 0;
    ino_t iInode = 0;
    QSocketNotifier* iNotifier = nullptr;
    QTimer iCheck;
    // Oldest first.
    QList<QLocalSocket*> iConnections;
    QString iError;
    QString iReported;
};
