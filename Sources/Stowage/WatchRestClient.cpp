/*
 * Talks to the watch's REST-like protobuf interface through Stowage::RestRequestToDevice. get and
 * patchSettings build a request, and wrapRequest puts it into an HttpMessage envelope after a
 * resync packet. handleResponse walks the wrappers of a returned message: an API version answer is
 * stored in m_api_version and triggers a GET of the settings endpoint, and a settings answer is
 * passed to SettingsSync as raw bytes. Endpoint addresses come from the stored API version, so
 * before one arrives patchSettings and the settings GET use an empty URL.
 */
#include "Stowage/WatchRestClient.h"

#include "Stowage/SessionHandler.h"
#include "Stowage/SettingsSync.h"
#include "Stowage/Stowage.h"

#include "TarrowBase/Logger.h"

#include "apiversion.pb.h"
#include "httpmessage.pb.h"
#include "httptypes.pb.h"
#include "settingsprotobufs.pb.h"

// m_api_version is owned and deleted in the destructor; that is why copying is deleted in the
// header.
WatchRestClient::WatchRestClient(SessionHandler& owner)
    : m_owner(owner),
      m_api_version(new protobuf::http::ApiVersion())
{
}

WatchRestClient::~WatchRestClient() { delete m_api_version; }

void WatchRestClient::get(const std::string& url)
{
    const QString address = QString::fromStdString(url);
    Logger::LogInformation("SessionHandler::MakeRestRequest", QStringLiteral("url: %1").arg(address));
    // The request passes to wrapRequest, which hands it to the envelope through set_allocated.
    auto* request = new protobuf::http::HttpMessage_Request();
    request->set_method(protobuf::http::HttpMessage::HTTP_METHOD_GET);
    request->set_url(url);
    const QByteArray bytes = wrapRequest(request);
    m_owner.getStowage().RestRequestToDevice(m_owner.getSessionID(), address, bytes);
}

void WatchRestClient::patchSettings(const QByteArray& contents)
{
    auto* request = new protobuf::http::HttpMessage_Request();
    // Empty until an API version answer listing a settings endpoint has been handled.
    const std::string address = endpoint(protobuf::http::HttpTypes::ENDPOINT_TYPE_URL_SETTINGS);
    request->set_method(protobuf::http::HttpMessage::HTTP_METHOD_PATCH);
    request->set_url(address);
    const QString url = QString::fromStdString(address);
    Logger::LogInformation("SessionHandler::writeSettingsIfNeeded", QStringLiteral("Patch Settings. url: %1").arg(url));
    (void)request->MutableExtension(protobuf::http::settings::SettingsV1::request)
        ->ParsePartialFromArray(contents.constData(), contents.size());
    m_owner.getStowage().RestRequestToDevice(m_owner.getSessionID(), url, wrapRequest(request));
}

void WatchRestClient::handleResponse(const QString& url, const QByteArray& bytes, SettingsSync& settings)
{
    using protobuf::http::HttpMessage;
    using protobuf::http::HttpMessage_Contents;
    using protobuf::http::HttpMessage_PacketWrapper;
    using protobuf::http::HttpMessage_Response;
    using protobuf::http::settings::SettingsV1;
    const char* where = "SessionHandler::RestResponseReadyToProcess";
    Logger::LogTrace(where, QStringLiteral("Response:%1").arg(Logger::HexExcerpt(bytes)));

    HttpMessage message;
    // What was read before a damaged part is still worth handling.
    (void)message.ParsePartialFromArray(bytes.constData(), bytes.size());
    // Only packet wrappers that carry a response are handled; resync packets and requests are
    // skipped, and each wrapper is handled independently.
    for (int i = 0; i < message.wrapper_size(); ++i)
    {
        const HttpMessage_PacketWrapper& wrapper = message.wrapper(i);
        if (wrapper.Packets_case() != HttpMessage_PacketWrapper::kPacket)
            continue;
        if (!wrapper.packet().has_contents()
            || wrapper.packet().contents().RequestOrResponse_case() != HttpMessage_Contents::kResponse)
            continue;
        const HttpMessage_Response& response = wrapper.packet().contents().response();
        // A response without a status, or with any status other than 200, is logged and skipped
        // while the remaining wrappers are still handled.
        if (!response.has_status())
        {
            Logger::LogInformation(
                where, QStringLiteral("REST response - url=%1, NO STATUS (%2 bytes)").arg(url).arg(bytes.size()));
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
            // CopyFrom replaces the previous answer entirely, so endpoints from an older answer
            // are dropped.
            m_api_version->CopyFrom(response.GetExtension(protobuf::http::ApiVersion::response));
            // Without an api field no settings request is sent, yet the stored answer has still
            // been replaced.
            if (m_api_version->has_api())
                get(endpoint(protobuf::http::HttpTypes::ENDPOINT_TYPE_URL_SETTINGS));
            else
                Logger::LogError(0, where, QStringLiteral("No API in API VERSION"));
        }
        else if (response.HasExtension(SettingsV1::response))
        {
            Logger::LogInformation(where, QStringLiteral("Got Settings"));
            // The extension is copied and reserialised so that SettingsSync receives plain
            // SettingsV1 bytes rather than the protobuf object.
            const SettingsV1 received(response.GetExtension(SettingsV1::response));
            QByteArray contents;
            // The buffer is sized from ByteSizeLong before SerializeToArray fills it; the same
            // pattern is used in wrapRequest.
            contents.resize(static_cast<int>(received.ByteSizeLong()));
            received.SerializeToArray(contents.data(), contents.size());
            settings.restSettingsRead(contents);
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

QByteArray WatchRestClient::wrapRequest(protobuf::http::HttpMessage_Request* request)
{
    using namespace protobuf::http;
    HttpMessage message;
    // The first wrapper is always this resync packet with its fixed word and version; the request
    // goes in the second wrapper.
    auto* resync = new protobuf::sport::BasicMessage_ReSyncPacket();
    resync->set_re_sync_word(0x1234DAEBu);
    resync->set_message_type_version((2u << 16) + (1u << 8));
    message.add_wrapper()->set_allocated_re_sync_packet(resync);

    auto* contents = new HttpMessage_Contents();
    contents->clear_RequestOrResponse();
    // With a null request, the contents are sent empty after clear_RequestOrResponse.
    if (request != nullptr)
        contents->set_allocated_request(request);
    auto* packet = new HttpMessage_Packet();
    packet->set_allocated_contents(contents);
    message.add_wrapper()->set_allocated_packet(packet);

    QByteArray bytes;
    bytes.resize(static_cast<int>(message.ByteSizeLong()));
    message.SerializeToArray(bytes.data(), bytes.size());
    Logger::LogTrace("SessionHandler::wrapRequest", QStringLiteral("Message:%1").arg(Logger::HexExcerpt(bytes)));
    return bytes;
}

std::string WatchRestClient::endpoint(int type) const
{
    const char* where = "SessionHandler:getApiEndpoint";
    const auto& api = m_api_version->api();
    // The first endpoint of the requested type decides: if it has no address, the result is empty
    // and later entries are not searched.
    for (int i = 0; i < api.endpoints_size(); ++i)
    {
        const auto& candidate = api.endpoints(i);
        if (!candidate.has_endpointtype() || static_cast<int>(candidate.endpointtype()) != type)
            continue;
        if (candidate.has_endpoint())
            return candidate.endpoint();
        Logger::LogInformation(where, QStringLiteral("No endpoint for type %1").arg(type));
        return std::string();
    }
    Logger::LogInformation(where, QStringLiteral("No endpoint found for type %1").arg(type));
    return std::string();
}
