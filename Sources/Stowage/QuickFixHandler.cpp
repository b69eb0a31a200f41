/*
 * Downloads GPS quick-fix data for one session and writes it to the watch. HandleQuickFixUpdate
 * starts a download whose answer arrives in onDownloadReply. A good answer becomes an
 * EphemerisItem, which the owner keeps pending and which the WriteFileToWatch visitor sends. The
 * owner then forwards whether the write succeeded or failed, and fileDone tells the owner the
 * update is over when the file is the quick-fix id, whichever way the write ended.
 */
#include "Stowage/QuickFixHandler.h"

#include "Stowage/EphemerisItem.h"
#include "Stowage/SessionHandler.h"
#include "Stowage/WriteFileToWatch.h"

#include "TarrowBase/Logger.h"
#include "TarrowCore/ConfigService.h"
#include "TarrowCore/DownloadRequest.h"
#include "TarrowCore/ErrorSignaller.h"
#include "TarrowCore/INetworkReply.h"
#include "Tether/SessionError.h"

#include <QCryptographicHash>

#include <exception>

namespace
{
const char* const QUICK_FIX_FILE_ID = "0x00010100";
const int QUICK_FIX_RETRIES = 3;
const int QUICK_FIX_TIMEOUT_SECS = 40;
// The error type under which a failed download is reported to ErrorSignaller.
const int QUICK_FIX_ERROR_TYPE = 27;
}

QuickFixHandler::QuickFixHandler(SessionHandler* owner) : QObject(nullptr), m_owner(owner)
{
    Logger::LogInformation("QuickFixHandler::QuickFixHandler", QString());
}

QuickFixHandler::~QuickFixHandler() { Logger::LogInformation("QuickFixHandler::~QuickFixHandler", QString()); }

void QuickFixHandler::HandleQuickFixUpdate(const ConfigService* configService)
{
    Logger::LogInformation("QuickFixHandler::HandleQuickFixUpdate", QString());
    // Without a configuration nothing is downloaded, and the owner is never told the update ended.
    if (configService == nullptr)
        return;
    const QString url = configService->getServiceUrl(QString::fromLatin1(CSKey::ephemeris));
    // Quick-fix data ages: always ask for a fresh copy.
    auto* request = new DownloadRequest(configService, url, QUICK_FIX_RETRIES, QUICK_FIX_TIMEOUT_SECS, QString(), QString(), true);
    connect(request, &INetworkRequest::reply, this, &QuickFixHandler::onDownloadReply);
    // A handler released before the answer would otherwise leave the request behind.
    connect(this, &QObject::destroyed, request, &QObject::deleteLater);
}

void QuickFixHandler::onDownloadReply()
{
    const char* where = "QuickFixHandler::onDownloadReply";
    // The request is the sender; any other sender is ignored.
    auto* request = qobject_cast<DownloadRequest*>(sender());
    if (request == nullptr)
        return;
    try
    {
        Logger::LogInformation(where, QStringLiteral("Download of %1").arg(request->getUrl()));
        INetworkReply* reply = request->getReply();
        // The QPointer turns null once the session is destroyed, so a late answer is only logged.
        if (m_owner == nullptr)
        {
            Logger::LogInformation(where, QStringLiteral("Session gone => answer dropped"));
        }
        else if (reply == nullptr)
        {
            Logger::LogError(0, where, QStringLiteral("TIMEOUT download"));
        }
        else if (reply->getErrorCode() != 0)
        {
            const QString report = request->getErrorReport();
            Logger::LogInformation(where, report);
            // The report is keyed by the session's unique id and carries the request's error
            // report.
            ErrorSignaller::instance()->report(QString::fromStdWString(m_owner->getSessionID().getUniqueWString()),
                                               QUICK_FIX_ERROR_TYPE, report);
        }
        else
        {
            auto* item = new EphemerisItem(m_owner, QString::fromLatin1(QUICK_FIX_FILE_ID));
            const QByteArray body = reply->readAll();
            item->SetFileContents(body);
            Logger::LogInformation(where, QString::fromLatin1(QCryptographicHash::hash(body, QCryptographicHash::Md5).toHex()));
            Logger::LogInformation(where, QStringLiteral("Quick fix %1 bytes").arg(body.size()));
            // The owner keeps the item until the watch acknowledges the write.
            m_owner->SaveRequest(item);
            WriteFileToWatch writer;
            // Dispatches to the visitor's ephemeris overload.
            item->accept(writer);
        }
    }
    catch (const std::exception& e)
    {
        Logger::LogError(0, where, QString::fromLocal8Bit(e.what()));
    }
    // Released in every branch, including after a caught exception.
    request->deleteLater();
}

void QuickFixHandler::FileWrittenToDevice(const QString& fileId)
{
    Logger::LogInformation("QuickFixHandler::FileWrittenToDevice", fileId);
    fileDone(fileId);
}

void QuickFixHandler::FileWriteError(const SessionError& error)
{
    Logger::LogInformation("QuickFixHandler::FileWriteError", QString());
    fileDone(error.getFileID());
}

void QuickFixHandler::fileDone(const QString& fileId)
{
    Logger::LogInformation("QuickFixHandler::fileDone", fileId);
    // Writes of other files in the same session pass through without effect; success and failure
    // both end the update.
    if (fileId == QLatin1String(QUICK_FIX_FILE_ID) && m_owner != nullptr)
        m_owner->QuickFixWriteComplete();
}
