#pragma once

#include "TarrowServices/TarrowUpdateChecker.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>

class ConfigService;
class DesktopOpener;
class TarrowUpdater;

// Keeps the program itself current: checks for a newer version, holds the running one against
// the configuration's minimum, downloads every newer version it finds and starts its installer
// on request. Each check ends in one of: tarrowUpdateDownloaded (a newer version is ready),
// tarrowCompatible, or tarrowNotCompatible (the running version is below the minimum, or a
// newer version could not be downloaded). tarrowUpdateDownloadFailed is never emitted.
class TarrowUpdateHandler : public QObject
{
    Q_OBJECT
public:
    TarrowUpdateHandler(ConfigService* aConfigService, QObject* parent);
    ~TarrowUpdateHandler() override;

    void checkUpdate();
    // The configuration demands at least this version.
    void updateRequired(QString aMinimum);
    // Starts the downloaded installer; true when it started.
    bool installUpdate();
    // Checking, downloading, or a download waits for installUpdate.
    bool isBusy() const;

    // Replaces the way the installer is started (the handler takes it); tests record with it.
    void setDesktopOpener(std::unique_ptr<DesktopOpener> aOpener);

signals:
    void tarrowCompatible();
    void tarrowNotCompatible(QString aMinTarrow);
    void tarrowUpdateDownloaded();
    void tarrowUpdateDownloadFailed(QString aError);

private slots:
    void onTarrowUpdateInfo(TarrowUpdateChecker::UpdateInfo aInfo);
    void onTarrowUpdateCheckError(QString errorStr);
    void onTarrowUpdateDownloaded();
    void onTarrowUpdateDownloadFailed(QString aError);

private:
    bool ensureTarrowCompatible();
    bool startTarrowDownload();

    QPointer<ConfigService> iConfigService;
    TarrowUpdateChecker* iChecker;
    TarrowUpdater* iUpdater;
    QString iMinimumVersion;
    bool iInfoReceived = false;
    TarrowUpdateChecker::UpdateInfo iLastResult;
    bool iDownloading = false;
    bool iDownloaded = false;
};
