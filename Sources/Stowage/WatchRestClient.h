#pragma once

#include <QByteArray>
#include <QString>

#include <string>

class SessionHandler;
class SettingsSync;

namespace protobuf
{
namespace http
{
class ApiVersion;
class HttpMessage_Request;
}
}

// The watch's REST client of one session: requests wrapped in the watch's message envelope and
// sent through the hub, the API version answer with its endpoints, and the answers handed on.
class WatchRestClient
{
public:
    explicit WatchRestClient(SessionHandler& owner);
    ~WatchRestClient();
    WatchRestClient(const WatchRestClient&) = delete;
    WatchRestClient& operator=(const WatchRestClient&) = delete;

    // GET of the address.
    void get(const std::string& url);
    // PATCH of the settings endpoint with the settings' contents.
    void patchSettings(const QByteArray& contents);
    // The answers of one response file: the API version is kept and the settings asked for; the
    // settings go to `settings`.
    void handleResponse(const QString& url, const QByteArray& bytes, SettingsSync& settings);

private:
    // Takes ownership of the request; answers the bytes of the envelope around it.
    static QByteArray wrapRequest(protobuf::http::HttpMessage_Request* request);
    // Address of the first endpoint of the kind in the latest API version answer, or "".
    std::string endpoint(int type) const;

    SessionHandler& m_owner;
    // The watch's latest API version answer; empty until one arrives.
    protobuf::http::ApiVersion* m_api_version;
};
