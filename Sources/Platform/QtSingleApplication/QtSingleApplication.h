#pragma once

#include <QApplication>
#include <QPointer>
#include <QString>

class QLocalServer;
class QLocalSocket;
class QLockFile;

// One running instance per user. The first instance holds a lock file and listens on a local
// socket, both in the user's runtime folder and open to that user alone; a later instance finds
// the lock taken (isRunning) and may hand the first one a message. A message counts as delivered
// only when the first instance acknowledged it within the time-out.
//
// Messages: a 32-bit big-endian length, then that many bytes of UTF-8 (at most MAX_MESSAGE_BYTES);
// the answer is one byte, ACK.
class QtSingleApplication : public QApplication
{
    Q_OBJECT
public:
    static constexpr int MAX_MESSAGE_BYTES = 64 * 1024;
    static constexpr char ACK = 0x06;

    QtSingleApplication(int& argc, char** argv, bool GUIenabled = true);
    ~QtSingleApplication() override;

    bool isRunning() const;
    // True when the running instance acknowledged the message within timeout milliseconds.
    bool sendMessage(const QString& message, int timeout = 5000);
    void setActivationWindow(QWidget* window, bool activateOnMessage = true);
    QWidget* activationWindow() const;

    // The instance's name (the program file's base name) and the paths made of it.
    QString id() const;
    static QString lockFilePath(const QString& id);
    static QString socketPath(const QString& id);

signals:
    void messageReceived(const QString& message);

private slots:
    void onNewConnection();

private:
    void readMessage(QLocalSocket* socket);

    QString iId;
    QLockFile* iLock = nullptr;
    QLocalServer* iServer = nullptr;
    QPointer<QWidget> iActivationWindow;
    bool iActivateOnMessage = false;
    bool iRunning = false;
};
