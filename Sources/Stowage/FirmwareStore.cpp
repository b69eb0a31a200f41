/*
 * Downloads files for the watch's current software version from the firmware service, on behalf of
 * the session handler that owns the store. download builds the address with makeUrl and connects
 * the request to a slot of the owner. That slot passes the finished request back into
 * fileDownloaded or factorySettingsDownloaded. Requests of downloadAndWrite are mapped to their
 * file id in m_downloads until their answer comes; the factory settings request is told apart by
 * its slot alone. Each answer goes through handleFinishedRequest, which releases the request.
 */
#include "Stowage/FirmwareStore.h"

#include "Stowage/FinishedRequest.h"
#include "Stowage/SessionHandler.h"
#include "Stowage/SettingsFile.h"
#include "Stowage/Stowage.h"

#include "TarrowBase/Logger.h"
#include "TarrowCore/ConfigService.h"
#include "TarrowCore/DownloadRequest.h"
#include "TarrowCore/INetworkReply.h"
#include "Tether/FitnessFileInfo.h"

namespace
{
QString idText(unsigned int id) { return QString::fromStdString(FitnessFileInfo::GetIdText(id)); }
}

FirmwareStore::FirmwareStore(SessionHandler& owner) : m_owner(owner) {}

void FirmwareStore::downloadAndWrite(const QString& fileId)
{
    const char* where = "SessionHandler::DownloadAndWrite";
    Logger::LogInformation(where, fileId);
    // Mapped only when an address could be made; otherwise download has logged the failure and
    // nothing waits.
    if (INetworkRequest* request = download(where, fileId, &SessionHandler::onWriteDownloadedFile))
        m_downloads.insert(request, fileId);
}

void FirmwareStore::resetFactorySettings()
{
    const char* where = "SessionHandler::ResetFactorySettings";
    Logger::LogInformation(where, QString());
    if (const INetworkRequest* request = download(where, idText(FitnessFileInfo::SETTINGS_ID),
                                                  &SessionHandler::onFactorySettingsDownloaded))
        Logger::LogInformation(where, request->getUrl());
}

void FirmwareStore::fileDownloaded(INetworkRequest* request)
{
    const char* where = "SessionHandler::onWriteDownloadedFile";
    // A sender that is not an INetworkRequest reaches here as null and is ignored without touching
    // the map.
    if (request == nullptr)
        return;
    handleFinishedRequest(request, where, [&](INetworkReply* reply) {
        Logger::LogInformation(where, QStringLiteral("Download of %1").arg(request->getUrl()));
        if (reply == nullptr)
            Logger::LogError(0, where, QStringLiteral("TIMEOUT download"));
        else if (reply->getErrorCode() != 0)
            Logger::LogError(0, where, QStringLiteral("Failed to download file: %1").arg(request->getErrorReport()));
        else if (!m_downloads.contains(request))
            Logger::LogError(0, where, QStringLiteral("No mapping for request found"));
        else
        {
            const QString fileId = m_downloads.value(request);
            const QByteArray body = reply->readAll();
            Logger::LogInformation(where,
                                   QStringLiteral("File %1 downloaded => write %2 bytes").arg(fileId).arg(body.size()));
            // Written to the watch, then passed to FileReadyToProcess as if it had been read from
            // the watch.
            m_owner.WriteFileToFitnessDevice(fileId, body);
            m_owner.FileReadyToProcess(fileId, body);
        }
    });
    // Dropped in every case: a released request's address must not stay a key.
    m_downloads.remove(request);
}

void FirmwareStore::factorySettingsDownloaded(INetworkRequest* request)
{
    const char* where = "SessionHandler::onFactorySettingsDownloaded";
    Logger::LogInformation(where, QString());
    if (request == nullptr)
        return;
    handleFinishedRequest(request, where, [&](INetworkReply* reply) {
        if (reply == nullptr)
        {
            Logger::LogError(0, where, QStringLiteral("TIMEOUT download"));
            return;
        }
        if (reply->getErrorCode() != 0)
        {
            Logger::LogInformation(where, QStringLiteral("Could not retrieve file: %1").arg(request->getErrorReport()));
            return;
        }
        const QByteArray body = reply->readAll();
        Logger::LogInformation(where, QStringLiteral("Downlaoded factory settings (%1 bytes)").arg(body.size()));
        // Deleting the preferences and writing a broken table would leave the watch without settings.
        if (!SettingsFile(m_owner.GetDeviceInfo(), body).wasReadWhole())
        {
            Logger::LogError(0, where, QStringLiteral("Not a settings file => watch left as it is"));
            return;
        }
        // Order: the preferences are deleted, the settings are written, and then the hub is told
        // that the reset is done.
        m_owner.DeleteFileFromDevice(idText(FitnessFileInfo::PREFERENCES_ID));
        m_owner.WriteFileToFitnessDevice(idText(FitnessFileInfo::SETTINGS_ID), body);
        m_owner.getStowage().WatchResetComplete(m_owner.getSessionID());
    });
}

QString FirmwareStore::makeUrl(const QString& fileName) const
{
    const ConfigService* config = m_owner.configService();
    // For example, software version "1.2.3" becomes "1_2_3".
    const QString version = QString::fromStdString(m_owner.GetDeviceInfo().getSwVersion())
                                .replace(QLatin1Char('.'), QLatin1Char('_'));
    if (version.isEmpty() || config == nullptr)
        return QString();
    QString base = config->getServiceUrl(QString::fromLatin1(CSKey::firmware));
    // The last path segment of the firmware service address is dropped: a base ending in /a/b
    // gives /a/1_2_3/<fileName>. A base without a slash is kept whole.
    const int slash = base.lastIndexOf(QLatin1Char('/'));
    if (slash >= 0)
        base.truncate(slash);
    return base + QLatin1Char('/') + version + QLatin1Char('/') + fileName;
}

INetworkRequest* FirmwareStore::download(const char* where, const QString& fileName, void (SessionHandler::*onReply)())
{
    const QString url = makeUrl(fileName);
    if (url.isEmpty())
    {
        Logger::LogError(0, where, QStringLiteral("Failed to make url"));
        return nullptr;
    }
    auto* request = new DownloadRequest(m_owner.configService(), url, INetworkRequest::getRetryCountDefault(),
                                        INetworkRequest::getTimeoutSecsDefault(), QString(), QString(), false);
    // The owner's slot is called with the request as its sender, which is how the slot finds the
    // request again.
    QObject::connect(request, &INetworkRequest::reply, &m_owner, onReply);
    // A session that ends first takes its downloads with it.
    QObject::connect(&m_owner, &QObject::destroyed, request, &QObject::deleteLater);
    return request;
}
