/*
 * Checks a manifest read from the watch with a ones'-complement sum of 32-bit words before posting
 * it through ManifestServiceManager. While re-reads remain, a failed check re-reads the file from
 * the watch through Tether; once they are spent, the exchange fails. The sports service's token
 * pair goes with the post only when its exporter is enabled. Downloaded files are written to the
 * watch and deletions passed on, both through Tether.
 */
#include "TarrowServices/ManifestUploader.h"

#include "TarrowBase/Logger.h"
#include "TarrowCore/ConfigService.h"
#include "TarrowCore/Preferences.h"
#include "Tether/FitnessFileInfo.h"
#include "Tether/Tether.h"

#include <QtEndian>

int ManifestUploader::sReReadCount = 3;

namespace
{
// Exporter type of the maker's sports service, whose tokens go with the manifest.
const int STRIDELY_EXPORTER = 9;
const quint32 BAD_LENGTH_CHECKSUM = 0x12345678;
}

// reReadsLeft takes sReReadCount at construction, so setNumReadRetries changes only uploaders made
// afterwards.
ManifestUploader::ManifestUploader(SessionID aID, Tether* aTether, QObject* parent)
    : ManifestServiceManager(aID, QString::fromLatin1(CSKey::manifest_upload), nullptr, parent), tether(aTether),
      reReadsLeft(sReReadCount)
{
}

ManifestUploader::~ManifestUploader() = default;

quint32 ManifestUploader::manifestChecksum(const QByteArray& aBytes)
{
    // A length that is not a multiple of 4 gives a value that checksumPasses rejects.
    if (aBytes.size() % 4 != 0)
        return BAD_LENGTH_CHECKSUM;
    quint64 sum = 0;
    const uchar* data = reinterpret_cast<const uchar*>(aBytes.constData());
    for (int i = 0; i < aBytes.size(); i += 4)
        sum += qFromBigEndian<quint32>(data + i);
    // Carries fold back into the low 32 bits, e.g. 0xFFFFFFFF + 0x00000002 = 0x100000001 folds to
    // 0x00000002.
    while (sum > 0xFFFFFFFFu)
        sum = (sum & 0xFFFFFFFFu) + (sum >> 32);
    return ~qbswap(static_cast<quint32>(sum));
}

// Only a folded sum of all zeros or all ones passes, since inverting and byte-swapping map those
// two onto each other. Words 0x00000001 and 0xFFFFFFFE pass, and an empty manifest sums to 0 and
// passes too.
bool ManifestUploader::checksumPasses(quint32 aChecksum) { return aChecksum == 0 || aChecksum == 0xFFFFFFFFu; }

void ManifestUploader::onUploadManifest(const ConfigService* aConfigService, const Preferences* aPrefs,
                                        const QByteArray& aFileContents)
{
    const char* where = "ManifestUploader::onUploadManifest";
    // A second manifest that arrives during an exchange is dropped with no signal.
    if (uploadActive)
    {
        Logger::LogInformation(where, QStringLiteral("Manifest processing already in progress"));
        return;
    }
    uploadActive = true;
    configService = aConfigService;
    Logger::LogInformation(where, QStringLiteral("Uploading %1 bytes").arg(aFileContents.size()));

    const quint32 checksum = manifestChecksum(aFileContents);
    if (checksumPasses(checksum))
    {
        if (aPrefs != nullptr && aPrefs->isExporterEnabled(STRIDELY_EXPORTER))
        {
            aPrefs->GetStridelyTokens(serviceToken, serviceTokenSecret);
        }
        else
        {
            Logger::LogInformation(where, QStringLiteral("No Stridely => Get default raceme's"));
            // Cleared so the previous exchange's pair is not sent; the post then carries no
            // secrets.
            serviceToken.clear();
            serviceTokenSecret.clear();
        }
        sendFile(aFileContents);
        return;
    }

    // A re-read emits no manifestProcessed; the result comes from the re-read file's own upload.
    uploadActive = false;
    if (reReadsLeft > 0)
    {
        --reReadsLeft;
        Logger::LogInformation(where, QStringLiteral("Checksum error %1 => RELOAD").arg(checksum));
        // The file comes back through the content hub and the window as a new upload.
        if (tether != nullptr)
            tether->onReadFile(sessionId, QString::fromStdString(FitnessFileInfo::getManifestName()));
        return;
    }
    // With re-reads spent, the exchange fails here directly, without going through checkComplete.
    Logger::LogInformation(where, QStringLiteral("Checksum error %1").arg(checksum));
    emit uploadError(sessionId, QStringLiteral("Checksum invalid"));
    emit manifestProcessed(sessionId, false);
}

void ManifestUploader::onDownloadedFile(QString aFileId, QByteArray aContents)
{
    Logger::LogInformation("ManifestUploader::onDownloadedFile",
                           QStringLiteral("Write downloaded file %1 (%2 bytes)").arg(aFileId).arg(aContents.size()));
    // Queued on the watch's scheduler; the exchange's result does not wait for it.
    if (tether != nullptr)
        tether->onWriteFile(sessionId, aFileId, aContents);
}

void ManifestUploader::onDeleteFile(QString aFileId)
{
    Logger::LogInformation("ManifestUploader::onDeleteFile", QStringLiteral("Delete file %1").arg(aFileId));
    if (tether != nullptr)
        tether->onDeleteFile(sessionId, aFileId);
}

void ManifestUploader::setNumReadRetries(int aRetries)
{
    sReReadCount = aRetries;
}

int ManifestUploader::numReadRetries()
{
    return sReReadCount;
}
