#pragma once

#include "Outbound/Road/IExportRequest.h"
#include "TarrowExport/UploadTunables.h"
#include "TarrowCore/PreferenceData.h"
#include "Tether/FitnessDeviceInfo.h"

#include <QPointer>
#include <QVector>

class ConfigService;
class PendingUploadsStore;
class UploadExchange;

// The maker's own activity upload as an export request: one stored activity file goes to the
// activity service (see UploadExchange) and the service's verdict comes back. exportDone carries
// the service's answer (our JSON, never empty); exportError an UploadErrorType and its text.
// The file leaves the store once the service accepted it, before exportDone. It reports from
// the event loop, never from inside doExport().
class ExportRequestBramble : public IExportRequest
{
    Q_OBJECT
public:
    ExportRequestBramble(unsigned long aKey, PendingUploadsStore* aStore, const ConfigService* aConfigService,
                         const FitnessDeviceInfo& aDevice, const PreferenceData& aPreferences,
                         QObject* aParent = nullptr);
    ~ExportRequestBramble() override;

    void doExport() override;
    const char* getName() const override;

    unsigned long getKey() const;

    // prefs.ini: FWSUploadPollGaps, FWSUploadTimeoutSecs, FWSUploadRetryRecoverCount. The post
    // itself is not sent again here (the retry uploader does that). Defaults as for
    // UploadFilesRequest.
    static void setPollGaps(const QVector<int>& aGaps);
    static void setTimeoutSeconds(int aSeconds);
    static void setNumRecoverRetries(int aCount);
    static UploadTunables::Values getTunables();

private:
    void run();
    static UploadTunables& tunables();

    unsigned long iKey;
    QPointer<PendingUploadsStore> iStore;
    FitnessDeviceInfo iDevice;
    QString iToken;
    UploadExchange* iExchange = nullptr;
    bool iStarted = false;
};
