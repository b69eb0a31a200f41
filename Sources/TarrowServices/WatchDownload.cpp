/*
 * Decides whether a download may be written to a watch. It checks the network error, then the HTTP
 * status, then the body, and names the first check that fails.
 */
#include "TarrowServices/WatchDownload.h"

#include "TarrowCore/INetworkReply.h"

QString WatchDownload::refusal(int aErrorCode, int aHttpStatus, const QByteArray& aBody)
{
    if (aErrorCode != 0)
        return QStringLiteral("network error %1").arg(aErrorCode);
    if (aHttpStatus == 0)
        return QStringLiteral("no HTTP status");
    // For example, a 302 redirect gives "HTTP status 302".
    if (aHttpStatus < 200 || aHttpStatus > 299)
        return QStringLiteral("HTTP status %1").arg(aHttpStatus);
    if (aBody.isEmpty())
        return QStringLiteral("empty body");
    return QString();
}

QString WatchDownload::refusal(const INetworkReply& aReply, const QByteArray& aBody)
{
    const QString refused = refusal(aReply.getErrorCode(), aReply.getHttpStatus(), aBody);
    if (refused.isEmpty())
        return refused;
    const QString own = aReply.getErrorReport();
    // The network layer's own report is used when it has one; otherwise the short reason is used.
    return own.isEmpty() ? refused : own;
}
