/*
 * Chooses the proxy for each request: localhost and loopback addresses go direct, otherwise a
 * fixed record given at construction, or the preferences' record read anew on each query, picks
 * direct, a manual HTTP proxy or the system's proxies.
 */
#include "TarrowCore/NetworkProxyFactoryTarrow.h"

#include <QHostAddress>

NetworkProxyFactoryTarrow::NetworkProxyFactoryTarrow(const TarrowProxy* proxy)
{
    if (proxy != nullptr)
        iProxy = *proxy;
}

NetworkProxyFactoryTarrow::~NetworkProxyFactoryTarrow() = default;

NetworkProxyFactoryTarrow* NetworkProxyFactoryTarrow::clone() const
{
    // The copy keeps the same fixed record, or none, so it too falls back to the preferences.
    return new NetworkProxyFactoryTarrow(iProxy ? &*iProxy : nullptr);
}

QList<QNetworkProxy> NetworkProxyFactoryTarrow::queryProxy(const QNetworkProxyQuery& query)
{
    const QString host = query.peerHostName();
    const QHostAddress address(host);
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0 || address.isLoopback())
        return {QNetworkProxy(QNetworkProxy::NoProxy)};

    const TarrowProxy proxy = iProxy ? *iProxy : TarrowProxy::fromPreferences();
    switch (proxy.getType())
    {
    case TarrowProxy::Direct:
        return {QNetworkProxy(QNetworkProxy::NoProxy)};
    case TarrowProxy::Manual:
        // A manual setting with no host or port 0 goes direct rather than to the system's proxies.
        if (!proxy.getHost().isEmpty() && proxy.getPort() != 0)
            return {QNetworkProxy(QNetworkProxy::HttpProxy, proxy.getHost(), proxy.getPort())};
        return {QNetworkProxy(QNetworkProxy::NoProxy)};
    default:
        return systemProxyForQuery(query);
    }
}
