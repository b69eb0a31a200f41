/*
 * Specialises INetworkRequest for GET downloads. send hands each attempt to the access manager's
 * get, and prepare, run before every attempt, adds cache bypass only when the request was built
 * with aAlwaysFresh.
 */
#include "TarrowCore/DownloadRequest.h"

#include "TarrowCore/INetworkAccessManager.h"

DownloadRequest::DownloadRequest(const ConfigService* aConfigService, const QString& aUrl, int aRetries,
                                 int aTimeoutSecs, const QString& aUser, const QString& aPassword, bool aAlwaysFresh)
    : INetworkRequest(aConfigService, aUrl, aRetries, aTimeoutSecs, aUser, aPassword), iAlwaysFresh(aAlwaysFresh)
{
}

DownloadRequest::~DownloadRequest() = default;

INetworkReply* DownloadRequest::send(INetworkAccessManager& aAccess, const QNetworkRequest& aRequest)
{
    return aAccess.get(aRequest);
}

void DownloadRequest::prepare(QNetworkRequest& aRequest) const
{
    if (!iAlwaysFresh)
        return;
    // AlwaysNetwork skips Qt's local cache; the no-cache header asks caches on the way to
    // revalidate.
    aRequest.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    aRequest.setRawHeader("Cache-Control", "no-cache");
}
