#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

class ConfigService;
class SessionError;
class SessionHandler;

// One GPS quick-fix update for one watch: downloads the data, writes it to the watch and tells
// the owner once the write is over.
class QuickFixHandler : public QObject
{
    Q_OBJECT
public:
    explicit QuickFixHandler(SessionHandler* owner);
    ~QuickFixHandler() override;

    void HandleQuickFixUpdate(const ConfigService* configService);
    void FileWriteError(const SessionError& error);
    void FileWrittenToDevice(const QString& fileId);

public slots:
    void onDownloadReply();

private:
    void fileDone(const QString& fileId);

    // Guarded: the owner may go while the handler waits for its deferred deletion.
    QPointer<SessionHandler> m_owner;
};
