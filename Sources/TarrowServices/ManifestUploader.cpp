#include "TarrowServices/ManifestUploader.h"

#include "TarrowBase/Logger.h"
#include "TarrowCore/ConfigService.h"

int ManifestUploader::sReReadCount = 3;

ManifestUploader::ManifestUploader(SessionID aID, Tether* aTether, QObject* parent)
    : ManifestServiceManager(aID, QString::fromLatin1(CSKey::manifest_upload), nullptr, parent), tether(aTether),
      reReadsLeft(sReReadCount)
{
}

ManifestUploader::~ManifestUploader() = default;

void ManifestUploader::onUploadManifest(const ConfigService* aConfigService, const Preferences* aPrefs,
                                        const QByteArray& aFileContents)
{
    Logger::LogInformation("ManifestUploader::onUploadManifest", QString());
    Q_UNUSED(aConfigService);
    Q_UNUSED(aPrefs);
    Q_UNUSED(aFileContents);
}

void ManifestUploader::onDownloadedFile(QString aFileId, QByteArray aContents)
{
    Logger::LogInformation("ManifestUploader::onDownloadedFile", aFileId);
    Q_UNUSED(aContents);
}

void ManifestUploader::onDeleteFile(QString aFileId)
{
    Logger::LogInformation("ManifestUploader::onDeleteFile", aFileId);
}

void ManifestUploader::setNumReadRetries(int aRetries)
{
    sReReadCount = aRetries;
}

int ManifestUploader::numReadRetries()
{
    return sReReadCount;
}
