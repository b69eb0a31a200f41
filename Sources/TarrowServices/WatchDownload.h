#pragma once

#include <QByteArray>
#include <QString>

class INetworkReply;

// What a download must be before any of it is written to a watch (firmware, settings, manifest
// and golf files): a 2xx answer of the service with a body. Redirects are never followed, so a
// redirect's body is the server's note, not the file; an empty body would wipe the watch's file.
namespace WatchDownload
{
// Empty when the reply may be written; otherwise a short reason for the log and the error report.
// A status of 0 means that no HTTP answer came: a real HTTP reply always carries one.
QString refusal(int aErrorCode, int aHttpStatus, const QByteArray& aBody);
// The same for a finished reply and its body; a failed transfer in the network layer's own words.
QString refusal(const INetworkReply& aReply, const QByteArray& aBody);
}  // namespace WatchDownload
