#include "Stowage/SessionHandler.h"

#include "Stowage/ContentItem.h"
#include "Stowage/ISettings.h"
#include "Stowage/ISettingsFactory.h"
#include "Stowage/QuickFixHandler.h"
#include "Stowage/SaveToLocal.h"
#include "Stowage/Settings.h"
#include "Stowage/SettingsFile.h"
#include "Stowage/Stowage.h"
#include "Stowage/SupportedActivityFile.h"
#include "Stowage/WatchFixHandler.h"
#include "Stowage/WorkoutItem.h"
#include "Stowage/WriteFileToWatch.h"

#include "Outbound/Road/AnonymousUploadRequest.h"
#include "TarrowBase/Logger.h"
#include "TarrowBase/SystemConfig.h"
#include "TarrowCore/ConfigService.h"
#include "TarrowCore/DownloadRequest.h"
#include "TarrowCore/INetworkReply.h"
#include "TarrowCore/INetworkRequest.h"
#include "TarrowCore/PreferenceFile.h"
#include "TarrowCore/UploadRequest.h"

#include "apiversion.pb.h"
#include "httpmessage.pb.h"
#include "httptypes.pb.h"
#include "settingsprotobufs.pb.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QStringList>
#include <QUrl>

#include <exception>

namespace
{
const char* const SETTINGS_FILE_ID = "0x00850000";
const char* const FAILED_UPGRADE_ID = "0x000000F0";
const char* const API_VERSION_URL = "/api/version";
const char* const PREFERENCES_FILE_ID = "0x00f20000";

// Read once: every later upload of the process keeps the first answer.
int uploadTimeoutSecs()
{
    static const int seconds = [] {
        const int configured = SystemConfig::GetUploadTimeoutSecs();
        return configured > 0 ? configured : 60;
    }();
    return seconds;
}

bool containsExactly(const QString& fileId, const char* text)
{
    return fileId.contains(QLatin1String(text), Qt::CaseSensitive);
}

bool containsIgnoringCase(const QString& fileId, const char* text)
{
    return fileId.contains(QLatin1String(text), Qt::CaseInsensitive);
}

QString flag(bool value) { return value ? QStringLiteral("1") : QStringLiteral("0"); }

// Hands the reply of a finished request (null after a time-out) to handle, logs what it throws
// under where, and releases the request.
template <typename Handle>
void handleFinished(INetworkRequest* request, const char* where, Handle handle)
{
    try
    {
        handle(request->getReply());
    }
    catch (const std::exception& e)
    {
        Logger::LogError(0, where, QString::fromLocal8Bit(e.what()));
    }
    request->deleteLater();
}
}

SessionHandler::SessionHandler(const Stowage& hub, const SessionID& id) : QObject(nullptr), m_stowage(hub), m_session_id(id)
{
    m_watch_fix_handler = new WatchFixHandler(this);
    m_api_version = new protobuf::http::ApiVersion();
    Logger::LogInformation("SessionHandler::SessionHandler", QString());
    m_creation_time = QDateTime::currentDateTimeUtc();
    m_start_time = m_creation_time;
}

SessionHandler::~SessionHandler()
{
    Logger::LogInformation("SessionHandler::~SessionHandler", QString());
    if (m_config_service != nullptr)
        m_config_service->deleteLater();
    delete m_settings;
    qDeleteAll(m_pending_items);
    m_pending_items.clear();
    if (m_quick_fix_handler != nullptr)
        m_quick_fix_handler->deleteLater();
    m_quick_fix_handler = nullptr;
    delete m_watch_fix_handler;
    m_watch_fix_handler = nullptr;
    delete m_api_version;
    m_api_version = nullptr;
}

const SessionID& SessionHandler::getSessionID() const { return m_session_id; }
const Stowage& SessionHandler::getStowage() const { return m_stowage; }
const FitnessDeviceInfo& SessionHandler::GetDeviceInfo() const { return m_device_info; }
const PreferenceData& SessionHandler::UserPreferences() const { return m_preferences; }
QDateTime SessionHandler::getStartTime() const { return m_start_time; }
int SessionHandler::pendingItemCount() const { return m_pending_items.size(); }

void SessionHandler::SetDeviceInfo(const FitnessDeviceInfo& info)
{
    const char* where = "SessionHandler::SetDeviceInfo";
    Logger::LogInformation(where, QString());
    m_device_info = info;
    Logger::LogInformation(where, QStringLiteral("HW :%1").arg(QString::fromStdString(m_device_info.getHwRevision())));
    Logger::LogInformation(where, QStringLiteral("PID:%1").arg(QString::fromStdString(m_device_info.getProductId())));
    Logger::LogInformation(where, QStringLiteral("SW :%1").arg(QString::fromStdString(m_device_info.getSwVersion())));
    Logger::LogInformation(where, QStringLiteral("BLE:%1").arg(QString::number(m_device_info.getBLEVersion())));
    Logger::LogInformation(where, QStringLiteral("1st:%1").arg(flag(m_device_info.isFirstUse())));
    Logger::LogInformation(where, QStringLiteral("INT:%1").arg(QString::number(m_device_info.getIntVolStatus())));
    Logger::LogInformation(where, QStringLiteral("EXT:%1").arg(QString::number(m_device_info.getExtVolStatus())));
    Logger::LogInformation(where, QStringLiteral("REC:%1").arg(flag(m_device_info.inRecoveryMode())));

    delete m_settings;
    m_settings = ISettingsFactory::create(m_device_info);

    if (m_device_info.hasRestInterface())
    {
        Logger::LogInformation(where, QStringLiteral("Get %1 settings").arg(QLatin1String(API_VERSION_URL)));
        MakeRestRequest(API_VERSION_URL);
    }
    else if (m_device_info.inRecoveryMode() || m_device_info.isFirstUse())
    {
        Logger::LogInformation(where, QStringLiteral("Device in recovery mode or first use"));
        ReadFileFromDevice(QString::fromLatin1(SETTINGS_FILE_ID));
    }
}

void SessionHandler::FilesListed(const QVector<FitnessFile>& files)
{
    Logger::LogInformation("SessionHandler::FilesListed", QString());
    m_files = files;
    m_files_listed = true;
    if (m_config_service != nullptr)
        processInitialFiles();
    else
        Logger::LogInformation("SessionHandler::FilesListed",
                               QStringLiteral("Not configured yet => don't start reading files"));
}

void SessionHandler::setConfigService(const ConfigService* cs)
{
    Logger::LogInformation("SessionHandler::setConfigService", QString());
    if (cs == nullptr)
    {
        Logger::LogError(0, "SessionHandler::setConfigService", QStringLiteral("No configuration service"));
        return;
    }
    cs->createOrCloneTo(m_config_service);
    if (!m_device_info.inRecoveryMode())
    {
        processInitialFiles();
        if (m_device_info.isGPSDevice())
        {
            if (m_quick_fix_handler == nullptr)
                m_quick_fix_handler = new QuickFixHandler(this);
            m_quick_fix_handler->HandleQuickFixUpdate(m_config_service);
        }
    }
    // From the creation time, so that a refreshed configuration does not add its difference twice.
    m_start_time = m_creation_time.addSecs(m_config_service->getServerTimeDiff());
}

void SessionHandler::processInitialFiles()
{
    const char* where = "SessionHandler::processInitialFiles";
    Logger::LogInformation(where, QString());
    if (!m_files_listed)
    {
        Logger::LogInformation(where, QStringLiteral("Still waiting on initial file list"));
        return;
    }
    m_watch_fix_handler->FilesListed(m_files, m_device_info);
    for (const FitnessFile& file : qAsConst(m_files))
    {
        const QString& fileId = file.getName();
        Logger::LogInformation(where, QStringLiteral("%1 %2 bytes").arg(fileId).arg(file.getSize()));
        if (containsIgnoringCase(fileId, FAILED_UPGRADE_ID))
        {
            Logger::LogInformation(where, QStringLiteral("Found 0xF0 failed upgrade"));
            DeleteFileFromDevice(fileId);
            m_restart_files.append(fileId);
        }
        if (containsExactly(fileId, "0x00020001"))
            Logger::LogInformation(where, QStringLiteral("An ephemeris file exists"));
    }
}

bool SessionHandler::handlesActivityFiles() const
{
    if (m_config_service == nullptr)
        return false;
    bool ok = false;
    const int value = m_config_service->getConfigValue(QString::fromLatin1(CSKey::use_new_workout_upload)).toInt(&ok);
    // An absent or unreadable value counts as the default, 1: the main program's road.
    return ok && value == 0;
}

void SessionHandler::FileReadyToProcess(const QString& fileId, const QByteArray& bytes)
{
    const char* where = "SessionHandler::FileReadyToProcess";
    Logger::LogInformation(where, fileId);
    Logger::LogInformation(where, QString::number(bytes.size()));

    if (containsExactly(fileId, "0x0091") && handlesActivityFiles())
    {
        processActivityFile(fileId, bytes);
    }
    else if (containsExactly(fileId, "0x0092") || containsIgnoringCase(fileId, "0x00FFFFFF"))
    {
        SendToServer(fileId, bytes);
        DeleteReadFileFromDevice(fileId, bytes);
    }
    else if (containsExactly(fileId, "0x00020001"))
    {
        SendToServer(fileId, bytes);
    }
    else if (containsExactly(fileId, SETTINGS_FILE_ID))
    {
        processSettingsFile(bytes);
    }
    else if (containsIgnoringCase(fileId, "0x00F20000"))
    {
        Logger::LogInformation(where, QStringLiteral("Updating User preferences"));
        UserPrefsUpdated(bytes);
        m_stowage.UpdateUserPreferences(m_session_id, bytes);
    }
    else if (containsExactly(fileId, "0x00013000"))
    {
        SendToServer(fileId, bytes);
        Logger::LogInformation(where, QStringLiteral("crash found on device"));
        DeleteReadFileFromDevice(fileId, bytes);
    }
    else if (containsExactly(fileId, "0x00ab"))
    {
        SendToServer(fileId, bytes);
        Logger::LogInformation(where, QStringLiteral("watch log found on device"));
        DeleteReadFileFromDevice(fileId, bytes);
    }
    else if (containsExactly(fileId, "0x00010099"))
    {
        SendToServer(fileId, bytes);
    }
    else if (containsExactly(fileId, "0x00020005"))
    {
        m_stowage.ManifestRead(m_session_id, bytes);
    }
    else if (containsExactly(fileId, "0x00b00000"))
    {
        m_stowage.CourseSummaryRead(m_session_id, bytes);
    }
}

void SessionHandler::processActivityFile(const QString& fileId, const QByteArray& bytes)
{
    const char* where = "SessionHandler::FileReadyToProcess";
    if (!isSupportedActivityFile(bytes.constData(), static_cast<unsigned>(bytes.size())))
    {
        Logger::LogInformation(where, QStringLiteral("Workout file version not supported"));
        m_stowage.DoSkipWorkouts(m_session_id, 1);
        return;
    }
    if (m_config_service->getConfigValue(QString::fromLatin1(CSKey::upload_setting))
        == QLatin1String(CSValue::use_tarrow_for_all))
        SendToServer(fileId, bytes);

    WorkoutItem* item = new WorkoutItem(this, fileId);
    item->SetFileContents(bytes);
    SaveRequest(item);
    SaveToLocal saver;
    item->accept(saver);

    if (hasOnlineExporter(m_preferences) && !m_stowage.isConnectedToInternet())
    {
        Logger::LogInformation(where, QStringLiteral("Online app but no internet connection"));
        return;
    }
    DeleteReadFileFromDevice(fileId, bytes);
}

void SessionHandler::processSettingsFile(const QByteArray& bytes)
{
    if (m_settings == nullptr || m_device_info.hasRestInterface())
        return;
    Logger::LogInformation("SessionHandler::FileReadyToProcess", QStringLiteral("Set contents %1 bytes").arg(bytes.size()));
    m_settings->setContents(bytes);
    writeSettingsIfNeeded();
    m_stowage.UpdateUserProfile(m_session_id, m_settings->getProfile());
}

void SessionHandler::RestResponseReadyToProcess(const QString& url, const QByteArray& bytes)
{
    using protobuf::http::HttpMessage;
    using protobuf::http::HttpMessage_Contents;
    using protobuf::http::HttpMessage_PacketWrapper;
    using protobuf::http::HttpMessage_Response;
    using protobuf::http::settings::SettingsV1;
    const char* where = "SessionHandler::RestResponseReadyToProcess";
    Logger::LogTrace(where, QStringLiteral("Response:%1").arg(QString::fromLatin1(bytes.toHex())));

    HttpMessage message;
    // What was read before a damaged part is still worth handling.
    (void)message.ParsePartialFromArray(bytes.constData(), bytes.size());
    for (int i = 0; i < message.wrapper_size(); ++i)
    {
        const HttpMessage_PacketWrapper& wrapper = message.wrapper(i);
        if (wrapper.Packets_case() != HttpMessage_PacketWrapper::kPacket)
            continue;
        if (!wrapper.packet().has_contents()
            || wrapper.packet().contents().RequestOrResponse_case() != HttpMessage_Contents::kResponse)
            continue;
        const HttpMessage_Response& response = wrapper.packet().contents().response();
        if (!response.has_status())
        {
            Logger::LogInformation(where, QStringLiteral("REST response - url=%1, NO STATUS (%2 bytes)").arg(url).arg(bytes.size()));
            continue;
        }
        if (response.status() != HttpMessage::RESPONSE_STATUS_200_OK)
        {
            Logger::LogInformation(where, QStringLiteral("Error from REST response - url=%1, status=%2 (%3 bytes)")
                                              .arg(url)
                                              .arg(static_cast<int>(response.status()))
                                              .arg(bytes.size()));
            continue;
        }
        if (response.HasExtension(protobuf::http::ApiVersion::response))
        {
            Logger::LogInformation(where, QStringLiteral("Got API VERSION => request settings"));
            m_api_version->CopyFrom(response.GetExtension(protobuf::http::ApiVersion::response));
            if (m_api_version->has_api())
                MakeRestRequest(getApiEndpoint(protobuf::http::HttpTypes::ENDPOINT_TYPE_URL_SETTINGS));
            else
                Logger::LogError(0, where, QStringLiteral("No API in API VERSION"));
        }
        else if (response.HasExtension(SettingsV1::response))
        {
            Logger::LogInformation(where, QStringLiteral("Got Settings"));
            const SettingsV1 settings(response.GetExtension(SettingsV1::response));
            QByteArray contents;
            contents.resize(static_cast<int>(settings.ByteSizeLong()));
            settings.SerializeToArray(contents.data(), contents.size());
            if (m_settings == nullptr)
            {
                Logger::LogError(0, where, QStringLiteral("No ISettings"));
                continue;
            }
            m_settings->setContents(contents);
            m_stowage.UpdateUserProfile(m_session_id, m_settings->getProfile());
        }
        else
        {
            Logger::LogInformation(where, QStringLiteral("Ignore OK REST response - url=%1, type=%2 (%3 bytes)")
                                              .arg(url)
                                              .arg(response.has_type() ? static_cast<int>(response.type()) : 0)
                                              .arg(bytes.size()));
        }
    }
}

QByteArray SessionHandler::wrapRequest(protobuf::http::HttpMessage_Request* request)
{
    using namespace protobuf::http;
    HttpMessage message;
    auto* resync = new protobuf::sport::BasicMessage_ReSyncPacket();
    resync->set_re_sync_word(0x1234DAEBu);
    resync->set_message_type_version((2u << 16) + (1u << 8));
    message.add_wrapper()->set_allocated_re_sync_packet(resync);

    auto* contents = new HttpMessage_Contents();
    contents->clear_RequestOrResponse();
    if (request != nullptr)
        contents->set_allocated_request(request);
    auto* packet = new HttpMessage_Packet();
    packet->set_allocated_contents(contents);
    message.add_wrapper()->set_allocated_packet(packet);

    QByteArray bytes;
    bytes.resize(static_cast<int>(message.ByteSizeLong()));
    message.SerializeToArray(bytes.data(), bytes.size());
    Logger::LogTrace("SessionHandler::wrapRequest", QStringLiteral("Message:%1").arg(QString::fromLatin1(bytes.toHex())));
    return bytes;
}

void SessionHandler::MakeRestRequest(const std::string& url)
{
    const QString address = QString::fromStdString(url);
    Logger::LogInformation("SessionHandler::MakeRestRequest", QStringLiteral("url: %1").arg(address));
    auto* request = new protobuf::http::HttpMessage_Request();
    request->set_method(protobuf::http::HttpMessage::HTTP_METHOD_GET);
    request->set_url(url);
    const QByteArray bytes = wrapRequest(request);
    m_stowage.RestRequestToDevice(m_session_id, address, bytes);
}

std::string SessionHandler::getApiEndpoint(int type) const
{
    const char* where = "SessionHandler:getApiEndpoint";
    const auto& api = m_api_version->api();
    for (int i = 0; i < api.endpoints_size(); ++i)
    {
        const auto& endpoint = api.endpoints(i);
        if (!endpoint.has_endpointtype() || static_cast<int>(endpoint.endpointtype()) != type)
            continue;
        if (endpoint.has_endpoint())
            return endpoint.endpoint();
        Logger::LogInformation(where, QStringLiteral("No endpoint for type %1").arg(type));
        return std::string();
    }
    Logger::LogInformation(where, QStringLiteral("No endpoint found for type %1").arg(type));
    return std::string();
}

void SessionHandler::writeSettingsIfNeeded()
{
    if (m_settings == nullptr || !m_settings->isUpdated())
        return;
    Logger::LogInformation("SessionHandler::writeSettingsIfNeeded", QStringLiteral("Writing new Settings"));
    const QByteArray contents = m_settings->getContents();
    if (m_device_info.hasRestInterface())
    {
        auto* request = new protobuf::http::HttpMessage_Request();
        const std::string address = getApiEndpoint(protobuf::http::HttpTypes::ENDPOINT_TYPE_URL_SETTINGS);
        request->set_method(protobuf::http::HttpMessage::HTTP_METHOD_PATCH);
        request->set_url(address);
        const QString url = QString::fromStdString(address);
        Logger::LogInformation("SessionHandler::writeSettingsIfNeeded", QStringLiteral("Patch Settings. url: %1").arg(url));
        (void)request->MutableExtension(protobuf::http::settings::SettingsV1::request)
            ->ParsePartialFromArray(contents.constData(), contents.size());
        m_stowage.RestRequestToDevice(m_session_id, url, wrapRequest(request));
    }
    else if (contents.isEmpty())
    {
        // A damaged or unwritable table gives nothing: an empty file would wipe the watch's settings.
        Logger::LogError(0, "SessionHandler::writeSettingsIfNeeded", QStringLiteral("No settings contents => not written"));
        return;
    }
    else
    {
        WorkoutItem* item = new WorkoutItem(this, QString::fromLatin1(SETTINGS_FILE_ID));
        item->SetFileContents(contents);
        SaveRequest(item);
        WriteFileToWatch writer;
        item->accept(writer);
    }
    m_settings->setUpdated(false);
}

void SessionHandler::SendToServer(const QString& fileId, const QByteArray& bytes)
{
    const char* where = "SessionHandler::SendToServer";
    Logger::LogInformation(where, fileId);
    if (m_config_service == nullptr)
        return;
    const bool beta = m_config_service->isProgram(QStringLiteral("beta"), nullptr);
    if (!beta && !m_preferences.sendAnonymousData)
    {
        Logger::LogInformation(where, QStringLiteral("Non-Beta user opting out of anonymous data"));
        return;
    }
    const QString recovery = flag(m_device_info.inRecoveryMode());
    const QString productId = AnonymousUploadRequest::getProductId(m_device_info);
    const QString hardwareId = AnonymousUploadRequest::getHardwareId(m_device_info);
    QString watchId = QString::fromStdWString(m_session_id.getUniqueWString());
    const QString softwareVersion = AnonymousUploadRequest::getSoftwareVersion(m_device_info);
    const QString file = fileId.mid(2).toUpper();
    const QString batch = AnonymousUploadRequest::makeBatchId();
    QString product;
    QString osVersion;
    QString architecture;
    SystemConfig::GetSystemInfo(product, osVersion, architecture);
    const QString os = AnonymousUploadRequest::getOSVersion(osVersion);
    const QString app = AnonymousUploadRequest::getAppVersion(QCoreApplication::applicationVersion());
    Logger::LogInformation(where, QStringLiteral("Batch %1").arg(batch));
    if (!beta && m_config_service->isEnvironment(QStringLiteral("prod"), nullptr))
    {
        Logger::LogInformation(where, QStringLiteral("Non-beta production user => anonymise MUID"));
        watchId = QStringLiteral("XXXXXXXXXXXX");
    }
    const QString extension = file.mid(2, 2);
    const QString start = QString::number(m_start_time.toTime_t());
    const QString name = QStringList{recovery, productId, hardwareId, watchId, softwareVersion, file, batch, start, os, app}
                             .join(QLatin1Char('_'))
                         + QLatin1Char('.') + extension;
    // The MUID and the file id come from the watch: escape all but the unreserved characters.
    const QString url = m_config_service->getServiceUrl(QString::fromLatin1(CSKey::anon_upload))
                        + QString::fromLatin1(QUrl::toPercentEncoding(name));
    Logger::LogInformation(where, url);
    auto* request = new UploadRequest(m_config_service, url, bytes, UploadRequest::Post, 0, uploadTimeoutSecs(), QString(), QString());
    connect(request, &INetworkRequest::reply, this, &SessionHandler::onSentToServer);
    // A session that ends first takes its uploads with it.
    connect(this, &QObject::destroyed, request, &QObject::deleteLater);
}

void SessionHandler::FileWrittenToFitnessDevice(const QString& fileId)
{
    Logger::LogInformation("SessionHandler::FileWrittenToFitnessDevice", fileId);
    if (m_quick_fix_handler != nullptr)
        m_quick_fix_handler->FileWrittenToDevice(fileId);
    m_watch_fix_handler->FileWrittenToDevice(fileId);
    RequestComplete(fileId);
}

void SessionHandler::FileDeleted(const QString& fileId)
{
    const char* where = "SessionHandler::FileDeleted";
    Logger::LogInformation(where, fileId);
    if (containsIgnoringCase(fileId, "0x000000F2"))
        Logger::LogInformation(where, QStringLiteral("Found 0xF2 file error!"));
    if (containsIgnoringCase(fileId, FAILED_UPGRADE_ID))
        Logger::LogInformation(where, QStringLiteral("Found 0xF0 failed upgrade"));
    // Without case: a report in other letters than the request still counts.
    int index = 0;
    while (index < m_restart_files.size() && m_restart_files.at(index).compare(fileId, Qt::CaseInsensitive) != 0)
        ++index;
    if (index == m_restart_files.size())
        return;
    Logger::LogInformation(where, QString::number(m_restart_files.size()));
    m_restart_files.removeAt(index);
    if (m_restart_files.isEmpty())
        m_stowage.RestartDevice(m_session_id);
}

void SessionHandler::ErrorInSession(const SessionError& error)
{
    Logger::LogInformation("SessionHandler::ErrorInSession", error.getInfoStr());
    if (m_quick_fix_handler != nullptr)
        m_quick_fix_handler->FileWriteError(error);
    m_watch_fix_handler->ErrorInSession(error);
}

void SessionHandler::AllFilesRead() { Logger::LogInformation("SessionHandler::AllFilesRead", QString()); }

void SessionHandler::UpdateUserProfile(const UserProfile& profile)
{
    const char* where = "SessionHandler::UpdateUserProfile";
    Settings::LogProfile(where, profile);
    if (m_settings == nullptr)
    {
        Logger::LogError(0, where, QStringLiteral("No ISettings"));
        return;
    }
    Logger::LogInformation(where, QStringLiteral("Setting Profile"));
    m_settings->setProfile(profile);
    if (profile.completeFirstUse)
    {
        unsigned int firstUseDone = 0;
        if (!m_settings->getKeyValue(ISettings::KeyFirstTimeUseCompleted, firstUseDone))
        {
            Logger::LogError(0, where, QStringLiteral("Could not retrieve first time use flag"));
        }
        else if (firstUseDone == 0)
        {
            if (m_device_info.isCardioDevice())
                m_settings->setKeyValue(ISettings::KeyHeartRateSensor, 2);
            m_settings->setKeyValue(ISettings::KeyFirstTimeUseCompleted, 1);
        }
    }
    writeSettingsIfNeeded();
    m_stowage.UpdateUserProfile(m_session_id, m_settings->getProfile());
}

void SessionHandler::SetWatchUTCOffset(int seconds)
{
    Logger::LogInformation("SessionHandler::SetWatchUTCOffset", QString::number(seconds));
    if (m_settings == nullptr)
    {
        Logger::LogError(0, "SessionHandler::SetWatchUTCOffset", QStringLiteral("No ISeetings"));
        return;
    }
    // The settings keep the offset's two's-complement bits.
    m_settings->setKeyValue(ISettings::KeyTimeOffsetFromUtc, static_cast<unsigned int>(seconds));
    writeSettingsIfNeeded();
}

void SessionHandler::UserPrefsUpdated(const QByteArray& preferencesFile)
{
    Logger::LogInformation("SessionHandler::userPreferencesUpdated", QString());
    populatePreferenceData(m_preferences, preferencesFile);
}

void SessionHandler::ResetFactorySettings()
{
    const char* where = "SessionHandler::ResetFactorySettings";
    Logger::LogInformation(where, QString());
    if (const INetworkRequest* request =
            downloadFirmwareFile(where, QString::fromLatin1(SETTINGS_FILE_ID), &SessionHandler::onFactorySettingsDownloaded))
        Logger::LogInformation(where, request->getUrl());
}

void SessionHandler::WriteFileToFitnessDevice(const QString& fileId, const QByteArray& bytes)
{
    const char* where = "SessionHandler::WriteFileToFitnessDevice";
    Logger::LogInformation(where, fileId);
    Logger::LogInformation(where, QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex()));
    Logger::LogInformation(where, QStringLiteral("size of data "));
    Logger::LogInformation(where, QString::number(bytes.size()));
    m_stowage.WriteFileToDevice(m_session_id, fileId, bytes);
}

void SessionHandler::DeleteReadFileFromDevice(const QString& fileId, const QByteArray& bytes)
{
    qint64 announced = 0;
    for (const FitnessFile& file : qAsConst(m_files))
    {
        if (file.getName().compare(fileId, Qt::CaseInsensitive) == 0)
            announced = file.getSize();
    }
    // A read that did not bring what the watch listed must not cost the user the file.
    if (bytes.isEmpty() || bytes.size() < announced)
    {
        Logger::LogWarning("SessionHandler::DeleteReadFileFromDevice",
                           QStringLiteral("Keeping %1 on the watch: read %2 of %3 bytes")
                               .arg(fileId)
                               .arg(bytes.size())
                               .arg(announced));
        return;
    }
    DeleteFileFromDevice(fileId);
}

void SessionHandler::DeleteFileFromDevice(const QString& fileId)
{
    Logger::LogInformation("SessionHandler::DeleteFileFromDevice", fileId);
    m_stowage.DeleteFileFromDevice(m_session_id, fileId);
}

void SessionHandler::ReadFileFromDevice(const QString& fileId)
{
    Logger::LogInformation("SessionHandler::ReadFileFromDevice", fileId);
    m_stowage.ReadFileFromDevice(m_session_id, fileId);
}

void SessionHandler::NewActivityAvailable(const QByteArray& activity)
{
    Logger::LogInformation("SessionHandler::NewActivityAvailable", QString());
    m_stowage.NewActivityAvailable(m_session_id, activity);
}

void SessionHandler::showWebPage(const QString& url)
{
    Logger::LogInformation("SessionHandler::showWebPage", url);
    m_stowage.ShowWebPage(m_session_id, url);
}

void SessionHandler::SaveRequest(ContentItem* item)
{
    Logger::LogInformation("SessionHandler::SaveRequest", QString());
    if (item != nullptr)
        m_pending_items.append(item);
}

void SessionHandler::RequestComplete(const QString& fileId)
{
    Logger::LogInformation("SessionHandler::RequestComplete", QString());
    for (int i = 0; i < m_pending_items.size(); ++i)
    {
        ContentItem* item = m_pending_items.at(i);
        if (item->getFileName() == fileId)
        {
            Logger::LogInformation("SessionHandler::RequestComplete", QStringLiteral("Found item"));
            m_pending_items.removeAt(i);
            delete item;
            return;
        }
    }
}

void SessionHandler::QuickFixWriteComplete()
{
    Logger::LogInformation("SessionHandler::QuickFixWriteComplete", QString());
    if (m_quick_fix_handler != nullptr)
        m_quick_fix_handler->deleteLater();
    m_quick_fix_handler = nullptr;
    m_stowage.StartQuickFixUpdate(m_session_id);
}

void SessionHandler::AllFilesFixed() { Logger::LogInformation("SessionHandler::AllFilesFixed", QString()); }

void SessionHandler::FileWriteError(const QString& fileId)
{
    Logger::LogInformation("SessionHandler::FileWriteError", fileId);
}

void SessionHandler::HandleDeviceUpdate() { Logger::LogInformation("SessionHandler::HandleDeviceUpdate", QString()); }

void SessionHandler::SessionDisconnected()
{
    Logger::LogInformation("SessionHandler::SessionDisconnected", QString());
}

void SessionHandler::onSentToServer()
{
    const char* where = "SessionHandler::onSentToServer";
    Logger::LogInformation(where, QString());
    auto* request = qobject_cast<INetworkRequest*>(sender());
    if (request == nullptr)
        return;
    handleFinished(request, where, [&](INetworkReply* reply) {
        if (reply == nullptr)
            Logger::LogError(0, where, QStringLiteral("TIMEOUT upload"));
        else if (reply->getErrorCode() == 0)
            Logger::LogInformation(where, QStringLiteral("Successfully sent file "));
        else
            Logger::LogError(0, where, QStringLiteral("Failed to send file: %1").arg(request->getErrorReport()));
    });
}

void SessionHandler::onFactorySettingsDownloaded()
{
    const char* where = "SessionHandler::onFactorySettingsDownloaded";
    Logger::LogInformation(where, QString());
    auto* request = qobject_cast<INetworkRequest*>(sender());
    if (request == nullptr)
        return;
    handleFinished(request, where, [&](INetworkReply* reply) {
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
        if (!SettingsFile(m_device_info, body).wasReadWhole())
        {
            Logger::LogError(0, where, QStringLiteral("Not a settings file => watch left as it is"));
            return;
        }
        DeleteFileFromDevice(QString::fromLatin1(PREFERENCES_FILE_ID));
        WriteFileToFitnessDevice(QString::fromLatin1(SETTINGS_FILE_ID), body);
        m_stowage.WatchResetComplete(m_session_id);
    });
}

QString SessionHandler::makeFirmwareUrl(const QString& fileName) const
{
    const QString version = QString::fromStdString(m_device_info.getSwVersion()).replace(QLatin1Char('.'), QLatin1Char('_'));
    if (version.isEmpty() || m_config_service == nullptr)
        return QString();
    QString base = m_config_service->getServiceUrl(QString::fromLatin1(CSKey::firmware));
    const int slash = base.lastIndexOf(QLatin1Char('/'));
    if (slash >= 0)
        base.truncate(slash);
    return base + QLatin1Char('/') + version + QLatin1Char('/') + fileName;
}

void SessionHandler::DownloadAndWrite(const QString& fileId)
{
    const char* where = "SessionHandler::DownloadAndWrite";
    Logger::LogInformation(where, fileId);
    if (INetworkRequest* request = downloadFirmwareFile(where, fileId, &SessionHandler::onWriteDownloadedFile))
        m_downloads.insert(request, fileId);
}

INetworkRequest* SessionHandler::downloadFirmwareFile(const char* where, const QString& fileName, void (SessionHandler::*onReply)())
{
    const QString url = makeFirmwareUrl(fileName);
    if (url.isEmpty())
    {
        Logger::LogError(0, where, QStringLiteral("Failed to make url"));
        return nullptr;
    }
    auto* request = new DownloadRequest(m_config_service, url, INetworkRequest::getRetryCountDefault(),
                                        INetworkRequest::getTimeoutSecsDefault(), QString(), QString(), false);
    connect(request, &INetworkRequest::reply, this, onReply);
    // A session that ends first takes its downloads with it.
    connect(this, &QObject::destroyed, request, &QObject::deleteLater);
    return request;
}

void SessionHandler::onWriteDownloadedFile()
{
    const char* where = "SessionHandler::onWriteDownloadedFile";
    auto* request = qobject_cast<INetworkRequest*>(sender());
    if (request == nullptr)
        return;
    handleFinished(request, where, [&](INetworkReply* reply) {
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
            Logger::LogInformation(where, QStringLiteral("File %1 downloaded => write %2 bytes").arg(fileId).arg(body.size()));
            WriteFileToFitnessDevice(fileId, body);
            FileReadyToProcess(fileId, body);
        }
    });
    // Dropped in every case: a released request's address must not stay a key.
    m_downloads.remove(request);
}

const QString SessionHandler::GetProductId() const
{
    return QString::fromStdString(m_device_info.getProductId()).mid(2).toUpper();
}

unsigned SessionHandler::getBLEVersion() const
{
    Logger::LogInformation("SessionHandler::getBLEVersion", QStringLiteral("BLE version = %1").arg(m_device_info.getBLEVersion()));
    return m_device_info.getBLEVersion();
}
