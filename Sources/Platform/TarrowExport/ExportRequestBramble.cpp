/*
 * Runs one stored activity file through an UploadExchange and turns the exchange's outcome into
 * the export request's signals. doExport queues run on the event loop, run reads the file from the
 * store by key and starts the exchange, and the finished handler either reports the error or
 * removes the file and reports done. All instances share one static UploadTunables, which the
 * static setters change.
 */
#include "TarrowExport/ExportRequestBramble.h"

#include "Outbound/Road/ExporterNames.h"
#include "TarrowExport/PendingUploadsStore.h"
#include "TarrowExport/UploadErrorType.h"
#include "TarrowExport/UploadExchange.h"

namespace
{
UploadTunables::Values defaults()
{
    UploadTunables::Values values;
    // Retries of the post are zero here; every other value keeps the default of Values.
    values.retryCount = 0;
    return values;
}
}

ExportRequestBramble::ExportRequestBramble(unsigned long aKey, PendingUploadsStore* aStore,
                                           const ConfigService* aConfigService, const FitnessDeviceInfo& aDevice,
                                           const PreferenceData& aPreferences, QObject* aParent)
    : IExportRequest(aParent), iKey(aKey), iStore(aStore), iDevice(aDevice), iToken(aPreferences.stridelyToken)
{
    // The exchange is given the tunables' values as they stand when this request is built.
    iExchange = new UploadExchange(aConfigService, tunables().get(), this);
    connect(iExchange, &UploadExchange::finished, this, [this](const UploadExchange::Outcome& aOutcome) {
        if (aOutcome.error != UploadErrorType::None)
        {
            emit exportError(aOutcome.error, aOutcome.text);
            return;
        }
        // If the store was already destroyed, the QPointer is null and only the removal is
        // skipped; the done report still goes out.
        if (iStore != nullptr)
            iStore->removeFile(iKey);
        emit exportDone(aOutcome.reply);
    });
}

ExportRequestBramble::~ExportRequestBramble() = default;

UploadTunables& ExportRequestBramble::tunables()
{
    static UploadTunables values(defaults());
    return values;
}

void ExportRequestBramble::setPollGaps(const QVector<int>& aGaps) { tunables().setPollGaps(aGaps); }
void ExportRequestBramble::setTimeoutSeconds(int aSeconds) { tunables().setTimeoutSeconds(aSeconds); }
void ExportRequestBramble::setNumRecoverRetries(int aCount) { tunables().setNumRecoverRetries(aCount); }
UploadTunables::Values ExportRequestBramble::getTunables() { return tunables().get(); }

const char* ExportRequestBramble::getName() const { return ExporterNames::Bramble(); }
unsigned long ExportRequestBramble::getKey() const { return iKey; }

void ExportRequestBramble::doExport()
{
    if (iStarted)
        return;
    iStarted = true;
    // Queued, so every signal comes after doExport has returned; iStarted makes a second call do
    // nothing.
    QMetaObject::invokeMethod(this, [this] { run(); }, Qt::QueuedConnection);
}

void ExportRequestBramble::run()
{
    PendingUploadsStore::File file;
    if (iStore == nullptr || !iStore->getFile(iKey, file))
    {
        // A missing store and an unknown or unreadable key give the same StoredFile error.
        emit exportError(UploadErrorType::StoredFile, QStringLiteral("No stored file for key %1").arg(iKey));
        return;
    }
    emit exportProgress(QStringLiteral("Uploading %1 (%2 bytes)").arg(file.fileId).arg(file.contents.size()));
    iExchange->start(file.muid, iDevice, iToken, {UploadExchange::Upload{file.fileId, file.contents}});
}
