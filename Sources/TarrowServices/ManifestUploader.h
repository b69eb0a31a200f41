#pragma once

#include "TarrowServices/ManifestServiceManager.h"

#include <QByteArray>

class Preferences;
class Tether;

// Sends the watch's manifest to the maker's manifest service and applies its answer to the watch:
// listed files are downloaded, checked and written, files listed for deletion deleted. A manifest
// whose own checksum is wrong is read from the watch again, a few times over the uploader's life,
// instead of being sent.
class ManifestUploader : public ManifestServiceManager
{
    Q_OBJECT
public:
    ManifestUploader(SessionID aID, Tether* aTether, QObject* parent = nullptr);
    ~ManifestUploader() override;

    // Read once, by the constructor.
    static void setNumReadRetries(int aRetries);
    static int numReadRetries();

    // The one's-complement sum of the file's big-endian 32-bit words, byte-swapped and
    // complemented; 0x12345678 for a length that is not a multiple of four.
    static quint32 manifestChecksum(const QByteArray& aBytes);
    // A whole manifest sums to 0 or to all ones (an empty file passes).
    static bool checksumPasses(quint32 aChecksum);

public slots:
    // The configuration service is kept until the exchange ends, the preferences are read here.
    void onUploadManifest(const ConfigService* aConfigService, const Preferences* aPrefs, const QByteArray& aFileContents);

protected slots:
    void onDownloadedFile(QString aFileId, QByteArray aContents) override;
    void onDeleteFile(QString aFileId) override;

private:
    Tether* tether;
    int reReadsLeft;

    static int sReReadCount;
};
