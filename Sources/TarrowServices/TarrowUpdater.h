#pragma once

#include "TarrowCore/DownloadAndSaverRequest.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>

class ConfigService;
class DesktopOpener;

// Downloads a program installer into the user's downloads folder and hands it to the desktop to
// install. Only an address on the program-update service (the scheme, host and port of its
// tarrow_software address) is downloaded, and only under a file name of its own.
class TarrowUpdater : public QObject
{
    Q_OBJECT
public:
    explicit TarrowUpdater(QObject* parent = nullptr);
    ~TarrowUpdater() override;

    // True when the download started; it then ends in updateDownloaded or updateDownloadFailed.
    // False, with nothing emitted, for an address that is not usable.
    bool downloadUpdate(ConfigService* aConfigService, QString aUrl);
    // Hands the downloaded file to the desktop; true when that started.
    bool installUpdate();
    // The path of the last successful download; empty before one.
    QString downloadedFile() const;

    // Replaces the way the installer is started (the updater takes it); tests record with it.
    void setDesktopOpener(std::unique_ptr<DesktopOpener> aOpener);

signals:
    void updateDownloaded();
    void updateDownloadFailed(QString errorStr);

private slots:
    void onDownloadResult(const DownloadAndSaverRequest::Results& aResults);

private:
    bool isOnUpdateService(const QString& aUrl) const;

    QPointer<ConfigService> iConfigService;
    QString iUrl;
    QString iDownloadedFile;
    std::unique_ptr<DesktopOpener> iOpener;
};
