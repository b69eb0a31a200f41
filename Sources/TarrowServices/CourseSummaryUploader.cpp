#include "TarrowServices/CourseSummaryUploader.h"

#include "TarrowBase/Logger.h"
#include "TarrowCore/ConfigService.h"

CourseSummaryUploader::CourseSummaryUploader(SessionID aID, ManifestDownloadCache* aCache, QObject* parent)
    : ManifestServiceManager(aID, QString::fromLatin1(CSKey::course_index), aCache, parent)
{
    static const int registered = qRegisterMetaType<CourseSummaryUploader::GolfMapFiles>("GolfMapFiles");
    Q_UNUSED(registered);
    connect(this, &ManifestServiceManager::manifestProcessed, this, &CourseSummaryUploader::onCourseSummaryProcessed);
}

CourseSummaryUploader::~CourseSummaryUploader() = default;

void CourseSummaryUploader::onUploadCourseSummary(const ConfigService* aConfigService, const Preferences* aPrefs,
                                                  const QByteArray& aFileContents)
{
    Logger::LogInformation("CourseSummaryUploader::onUploadCourseSummary", QString());
    Q_UNUSED(aConfigService);
    Q_UNUSED(aPrefs);
    Q_UNUSED(aFileContents);
}

void CourseSummaryUploader::onDownloadedFile(QString aFileId, QByteArray aContents)
{
    Logger::LogInformation("CourseSummaryUploader::onDownloadedFile", aFileId);
    Q_UNUSED(aContents);
}

void CourseSummaryUploader::onDeleteFile(QString aFileId)
{
    Logger::LogInformation("CourseSummaryUploader::onDeleteFile", aFileId);
}

void CourseSummaryUploader::onCourseSummaryProcessed(SessionID aID, bool aOk)
{
    Logger::LogInformation("CourseSummaryUploader::onCourseSummaryProcessed", QString());
    if (aID != sessionId || !aOk)
        return;
    Logger::LogInformation("CourseSummaryUploader::onCourseSummaryProcessed",
                           QStringLiteral("Processed OK => emit %1 payloads").arg(golfMapFiles.size()));
    const GolfMapFiles files = golfMapFiles;
    golfMapFiles.clear();
    emit golfMapPayloads(sessionId, files);
}
