/*
 * Builds a descriptive upload name from the watch, session, host system and app version, then
 * POSTs the file bytes to the configured anonymous upload service. send runs only when a
 * ConfigService exists and the user is on the beta program or shares anonymous data. The request's
 * reply signal is wired to the owner's onSentToServer, and finished is then called with that
 * request to log the outcome. The upload timeout is read from SystemConfig once per process.
 */
#include "Stowage/WatchFileUpload.h"

#include "Stowage/FinishedRequest.h"
#include "Stowage/SessionHandler.h"

#include "Outbound/Road/AnonymousUploadRequest.h"
#include "TarrowBase/Logger.h"
#include "TarrowBase/SystemConfig.h"
#include "TarrowCore/ConfigService.h"
#include "TarrowCore/INetworkReply.h"
#include "TarrowCore/UploadRequest.h"

#include <QCoreApplication>
#include <QStringList>
#include <QUrl>

namespace
{
// Read once: every later upload of the process keeps the first answer.
int uploadTimeoutSecs()
{
    // A function-local static is initialised only once, so a later config change is not seen; a
    // non-positive value falls back to 60, e.g. 0 gives 60 and 30 stays 30.
    static const int seconds = [] {
        const int configured = SystemConfig::GetUploadTimeoutSecs();
        return configured > 0 ? configured : 60;
    }();
    return seconds;
}
}

WatchFileUpload::WatchFileUpload(SessionHandler& owner) : m_owner(owner) {}

void WatchFileUpload::send(const QString& fileId, const QByteArray& bytes)
{
    const char* where = "SessionHandler::SendToServer";
    Logger::LogInformation(where, fileId);
    // Without a ConfigService nothing is sent and no further log line is written.
    ConfigService* config = m_owner.configService();
    if (config == nullptr)
        return;
    const bool beta = config->isProgram(QStringLiteral("beta"), nullptr);
    // Beta users upload even when they have opted out of sharing anonymous data.
    if (!beta && !m_owner.UserPreferences().sendAnonymousData)
    {
        Logger::LogInformation(where, QStringLiteral("Non-Beta user opting out of anonymous data"));
        return;
    }
    const FitnessDeviceInfo& device = m_owner.GetDeviceInfo();
    const QString recovery = device.inRecoveryMode() ? QStringLiteral("1") : QStringLiteral("0");
    const QString productId = AnonymousUploadRequest::getProductId(device);
    const QString hardwareId = AnonymousUploadRequest::getHardwareId(device);
    QString watchId = QString::fromStdWString(m_owner.getSessionID().getUniqueWString());
    const QString softwareVersion = AnonymousUploadRequest::getSoftwareVersion(device);
    // Drops the first two characters and upper-cases the rest, e.g. "0x00810001" becomes
    // "00810001".
    const QString file = fileId.mid(2).toUpper();
    const QString batch = AnonymousUploadRequest::makeBatchId();
    QString product;
    QString osVersion;
    QString architecture;
    SystemConfig::GetSystemInfo(product, osVersion, architecture);
    const QString os = AnonymousUploadRequest::getOSVersion(osVersion);
    const QString app = AnonymousUploadRequest::getAppVersion(QCoreApplication::applicationVersion());
    Logger::LogInformation(where, QStringLiteral("Batch %1").arg(batch));
    // Only non-beta users in the "prod" environment get the masked watch id; beta users and other
    // environments keep the session's real id.
    if (!beta && config->isEnvironment(QStringLiteral("prod"), nullptr))
    {
        Logger::LogInformation(where, QStringLiteral("Non-beta production user => anonymise MUID"));
        watchId = QStringLiteral("XXXXXXXXXXXX");
    }
    // Characters 2 and 3 of the trimmed id, e.g. "00810001" gives the extension "81".
    const QString extension = file.mid(2, 2);
    const QString start = QString::number(m_owner.getStartTime().toTime_t());
    // Ten fields joined by underscores plus the extension; the order here is the name's format, so
    // reordering it changes every uploaded name.
    const QString name = QStringList{recovery, productId, hardwareId, watchId, softwareVersion,
                                     file,     batch,     start,      os,      app}
                             .join(QLatin1Char('_'))
                         + QLatin1Char('.') + extension;
    // The MUID and the file id come from the watch: escape all but the unreserved characters.
    const QString url = config->getServiceUrl(QString::fromLatin1(CSKey::anon_upload))
                        + QString::fromLatin1(QUrl::toPercentEncoding(name));
    Logger::LogInformation(where, url);
    // The pointer is not kept: afterwards the request is reached only through its reply signal and
    // the destroyed connection below.
    auto* request = new UploadRequest(config, url, bytes, UploadRequest::Post, 0, uploadTimeoutSecs(), QString(),
                                      QString());
    QObject::connect(request, &INetworkRequest::reply, &m_owner, &SessionHandler::onSentToServer);
    // A session that ends first takes its uploads with it.
    QObject::connect(&m_owner, &QObject::destroyed, request, &QObject::deleteLater);
}

void WatchFileUpload::finished(INetworkRequest* request)
{
    const char* where = "SessionHandler::onSentToServer";
    Logger::LogInformation(where, QString());
    // A null request is logged with an empty message and otherwise ignored.
    if (request == nullptr)
        return;
    // A null reply is treated as a timeout, error code 0 as success, and any other code is logged
    // with the request's error report.
    handleFinishedRequest(request, where, [&](INetworkReply* reply) {
        if (reply == nullptr)
            Logger::LogError(0, where, QStringLiteral("TIMEOUT upload"));
        else if (reply->getErrorCode() == 0)
            Logger::LogInformation(where, QStringLiteral("Successfully sent file "));
        else
            Logger::LogError(0, where, QStringLiteral("Failed to send file: %1").arg(request->getErrorReport()));
    });
}
