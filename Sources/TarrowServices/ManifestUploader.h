#pragma once

#include "TarrowServices/ManifestServiceManager.h"

#include <QByteArray>

class Preferences;
class Tether;

// Sends the watch's manifest to the maker's manifest service and applies its answer to the watch.
class ManifestUploader : public ManifestServiceManager
{
    Q_OBJECT
public:
    ManifestUploader(SessionID aID, Tether* aTether, QObject* parent = nullptr);
    ~ManifestUploader() override;

    static void setNumReadRetries(int aRetries);
    static int numReadRetries();

public slots:
    void onUploadManifest(const ConfigService* aConfigService, const Preferences* aPrefs, const QByteArray& aFileContents);

protected slots:
    void onDownloadedFile(QString aFileId, QByteArray aContents) override;
    void onDeleteFile(QString aFileId) override;

private:
    Tether* tether;
    int reReadsLeft;

    static int sReReadCount;
};
