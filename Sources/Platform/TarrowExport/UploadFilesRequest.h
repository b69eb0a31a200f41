#pragma once

#include "TarrowExport/UploadTunables.h"
#include "TarrowCore/PreferenceData.h"
#include "Tether/FitnessDeviceInfo.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVector>

class ConfigService;
class PendingUploadsStore;
class UploadExchange;

// Uploads stored files of one watch in one post to the maker's activity service (see
// UploadExchange for what goes over the wire) and waits for the verdict. Each file that the
// service accepted leaves the store before the request reports; the others stay and are named
// for a retry. The Uploader makes, starts and releases these requests.
class UploadFilesRequest : public QObject
{
    Q_OBJECT
public:
    UploadFilesRequest(PendingUploadsStore* aStore, const QList<unsigned long>& aKeys,
                       const ConfigService* aConfigService, const FitnessDeviceInfo& aDevice,
                       const PreferenceData& aPreferences, QObject* aParent = nullptr);
    ~UploadFilesRequest() override;

    // Starts from the event loop; done() follows later, exactly once.
    void start();

    const QList<unsigned long>& getKeys() const;
    QStringList getFileIds() const;
    QString getMUID() const;

    // Tunables of every upload request (prefs.ini: FWSUploadPollGaps, FWSUploadTimeoutSecs,
    // FWSUploadRetryCount, FWSUploadRetryRecoverCount). Defaults: the default poll gaps, 60 s,
    // 2 sends again, 3 polls again. See UploadGaps for the poll gaps.
    static void setPollGaps(const QVector<int>& aGaps);
    static void setTimeoutSeconds(int aSeconds);
    static void setRetryCount(int aCount);
    static void setNumRecoverRetries(int aCount);
    static UploadTunables::Values getTunables();

signals:
    // Before the post: once per file.
    void progress(const QString& aFileId);
    // aRetryKeys: the keys still stored that the service did not accept.
    void done(int aError, const QString& aText, const QList<unsigned long>& aRetryKeys);

private:
    void run();
    static UploadTunables& tunables();

    QPointer<PendingUploadsStore> iStore;
    QList<unsigned long> iKeys;
    QStringList iFileIds;
    QString iMUID;
    FitnessDeviceInfo iDevice;
    QString iToken;
    UploadExchange* iExchange = nullptr;
    bool iStarted = false;
};
