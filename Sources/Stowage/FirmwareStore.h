#pragma once

#include <QMap>
#include <QString>

class INetworkRequest;
class SessionHandler;

// Downloads from the firmware store the files of the watch's software version: required files
// that the watch lacks (written to it and processed) and the factory settings of a reset.
class FirmwareStore
{
public:
    explicit FirmwareStore(SessionHandler& owner);

    void downloadAndWrite(const QString& fileId);
    void resetFactorySettings();
    // Their requests finished (SessionHandler::onWriteDownloadedFile, onFactorySettingsDownloaded).
    void fileDownloaded(INetworkRequest* request);
    void factorySettingsDownloaded(INetworkRequest* request);

private:
    // "" when the watch has no software version or the session no configuration yet.
    QString makeUrl(const QString& fileName) const;
    // Downloads the file; the owner's slot gets the finished request. Null, after logging under
    // where, when there is no address for it.
    INetworkRequest* download(const char* where, const QString& fileName, void (SessionHandler::*onReply)());

    SessionHandler& m_owner;
    QMap<INetworkRequest*, QString> m_downloads;
};
