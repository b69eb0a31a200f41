/*
 * A manifest service manager bound to the course index service key. onUploadCourseSummary runs one
 * exchange at a time, fetching the user's Stridely tokens when that exporter is enabled. Files
 * downloaded during the exchange collect in golfMapFiles. When the base emits manifestProcessed
 * for this session with success, the collected files go out as golfMapPayloads; delete requests
 * are only logged.
 */
#include "TarrowServices/CourseSummaryUploader.h"

#include "TarrowBase/Logger.h"
#include "TarrowCore/ConfigService.h"
#include "TarrowCore/Preferences.h"

namespace
{
// Exporter type of the maker's sports service: the course service needs its tokens.
const int STRIDELY_EXPORTER = 9;
}

CourseSummaryUploader::CourseSummaryUploader(SessionID aID, ManifestDownloadCache* aCache, QObject* parent)
    : ManifestServiceManager(aID, QString::fromLatin1(CSKey::course_index), aCache, parent)
{
    // A function-local static registers the type once per process, so that GolfMapFiles can travel
    // through queued signal connections.
    static const int registered = qRegisterMetaType<CourseSummaryUploader::GolfMapFiles>("GolfMapFiles");
    Q_UNUSED(registered);
    // The early failure emit in onUploadCourseSummary also reaches this slot, but with false, so
    // no payloads are emitted.
    connect(this, &ManifestServiceManager::manifestProcessed, this, &CourseSummaryUploader::onCourseSummaryProcessed);
}

CourseSummaryUploader::~CourseSummaryUploader() = default;

void CourseSummaryUploader::onUploadCourseSummary(const ConfigService* aConfigService, const Preferences* aPrefs,
                                                  const QByteArray& aFileContents)
{
    const char* where = "CourseSummaryUploader::onUploadCourseSummary";
    // A call made while an exchange is running is dropped, not queued.
    if (uploadActive)
    {
        Logger::LogInformation(where, QStringLiteral("Course Summary processing already in progress"));
        return;
    }
    configService = aConfigService;
    uploadActive = true;
    // Files from the previous exchange are discarded only here, when the next exchange starts.
    golfMapFiles.clear();
    Logger::LogInformation(where, QStringLiteral("Uploading %1 bytes").arg(aFileContents.size()));
    // With no preferences, or with exporter 9 disabled, the exchange ends at once and reports
    // failure.
    if (aPrefs != nullptr && aPrefs->isExporterEnabled(STRIDELY_EXPORTER))
    {
        aPrefs->GetStridelyTokens(serviceToken, serviceTokenSecret);
        sendFile(aFileContents);
        return;
    }
    Logger::LogInformation(where, QStringLiteral("No Stridely => done"));
    uploadActive = false;
    emit manifestProcessed(sessionId, false);
}

void CourseSummaryUploader::onDownloadedFile(QString aFileId, QByteArray aContents)
{
    Logger::LogInformation("CourseSummaryUploader::onDownloadedFile",
                           QStringLiteral("Store golf file %1 (%2 bytes)").arg(aFileId).arg(aContents.size()));
    golfMapFiles.append({aFileId, aContents});
}

// The course service has no business deleting watch files.
void CourseSummaryUploader::onDeleteFile(QString aFileId)
{
    Logger::LogInformation("CourseSummaryUploader::onDeleteFile",
                           QStringLiteral("ERROR! Got DELETE for file %1").arg(aFileId));
}

// The list stays until the next exchange starts.
void CourseSummaryUploader::onCourseSummaryProcessed(SessionID aID, bool aOk)
{
    // Results for other sessions and failed exchanges emit nothing.
    if (aID != sessionId || !aOk)
        return;
    Logger::LogInformation("CourseSummaryUploader::onCourseSummaryProcessed",
                           QStringLiteral("Processed OK => emit %1 payloads").arg(golfMapFiles.size()));
    emit golfMapPayloads(sessionId, golfMapFiles);
}
