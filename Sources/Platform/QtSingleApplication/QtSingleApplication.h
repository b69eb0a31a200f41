#pragma once

#include <QApplication>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>

class SingleInstanceServer;
class UserLockFile;

// One running instance per user. The first instance holds a lock file (0600) and listens on a
// local socket (SingleInstanceServer), both in the user's runtime folder or, when the socket's
// path there is too long, in the short folder SingleInstanceFolder picks; a later instance finds
// the lock taken (isRunning) and may hand the first one a message. A message counts as delivered
// only when the first instance acknowledged it within the time-out.
//
// What a person should know about the guard (a fallback folder, a socket it cannot listen on)
// goes to standard error at once and to the note sink once one is set.
class QtSingleApplication : public QApplication
{
    Q_OBJECT
public:
    using NoteSink = std::function<void(const QString&)>;

    QtSingleApplication(int& argc, char** argv, bool GUIenabled = true);
    ~QtSingleApplication() override;

    bool isRunning() const;
    // No lock could be taken (the reason is among the notes): nobody is known to run, nor that
    // nobody does.
    bool hasFailed() const;
    // True when the running instance acknowledged the message within timeout milliseconds.
    bool sendMessage(const QString& message, int timeout = 5000);
    void setActivationWindow(QWidget* window, bool activateOnMessage = true);
    QWidget* activationWindow() const;

    // Lets go of this instance's claim (the socket, then the lock) while it still runs, so that a
    // copy started now passes the check; messages are no longer taken. Nothing when it holds none.
    void releaseClaim();
    // This instance holds the claim.
    bool holdsClaim() const;

    // The notes so far go to the sink at once, later ones as they come.
    void setNoteSink(NoteSink sink);

    // The instance's name (the program file's base name) and the paths made of it.
    QString id() const;
    QString lockFilePath() const;
    QString socketPath() const;

signals:
    void messageReceived(const QString& message);

private:
    void note(const QString& text);
    void onMessage(const QString& message);

    QString iId;
    QString iFolder;
    UserLockFile* iLock = nullptr;
    SingleInstanceServer* iServer = nullptr;
    QPointer<QWidget> iActivationWindow;
    QStringList iNotes;
    NoteSink iNoteSink;
    bool iActivateOnMessage = false;
    bool iRunning = false;
    bool iFailed = false;
};
