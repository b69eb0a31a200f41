#pragma once

#include "apiversion.pb.h"
#include "httpmessage.pb.h"
#include "httptypes.pb.h"
#include "settingsprotobufs.pb.h"

#include <QByteArray>

#include <string>
#include <utility>
#include <vector>

// Builds the answers a REST watch gives, as the bytes of its response file.
namespace RestAnswers
{
inline QByteArray bytesOf(const google::protobuf::MessageLite& message)
{
    std::string out;
    message.SerializePartialToString(&out);
    return QByteArray(out.data(), static_cast<int>(out.size()));
}

// One answer envelope: a re-sync packet, then one packet per response.
inline QByteArray answerOf(const std::vector<protobuf::http::HttpMessage_Response>& responses)
{
    protobuf::http::HttpMessage message;
    message.add_wrapper()->mutable_re_sync_packet()->set_re_sync_word(0x1234DAEBu);
    for (const auto& response : responses)
        *message.add_wrapper()->mutable_packet()->mutable_contents()->mutable_response() = response;
    return bytesOf(message);
}

inline protobuf::http::HttpMessage_Response okResponse()
{
    protobuf::http::HttpMessage_Response response;
    response.set_status(protobuf::http::HttpMessage::RESPONSE_STATUS_200_OK);
    return response;
}

// An API version answer naming endpoints by type; a null address leaves the endpoint without one.
inline protobuf::http::HttpMessage_Response apiVersionResponse(const std::vector<std::pair<int, const char*>>& endpoints)
{
    protobuf::http::HttpMessage_Response response = okResponse();
    auto* api = response.MutableExtension(protobuf::http::ApiVersion::response)->mutable_api();
    for (const auto& e : endpoints)
    {
        auto* endpoint = api->add_endpoints();
        endpoint->set_endpointtype(static_cast<protobuf::http::HttpTypes::EndpointType>(e.first));
        if (e.second != nullptr)
            endpoint->set_endpoint(e.second);
    }
    return response;
}

inline protobuf::http::HttpMessage_Response settingsResponse(const protobuf::http::settings::SettingsV1& settings)
{
    protobuf::http::HttpMessage_Response response = okResponse();
    *response.MutableExtension(protobuf::http::settings::SettingsV1::response) = settings;
    return response;
}

inline protobuf::http::settings::SettingsV1 settingsWithHeight(int heightInMm)
{
    protobuf::http::settings::SettingsV1 settings;
    settings.mutable_userprofile()->set_heightinmm(heightInMm);
    return settings;
}
} // namespace RestAnswers
