#pragma once

#include "TarrowCore/TarrowProxy.h"

#include <QNetworkProxyFactory>

#include <optional>

// Proxies for the program's requests. With a proxy record the record decides; without one the
// preferences' record is read at each query, so a changed setting applies to the next request.
// Requests to this computer itself never go through a proxy.
class NetworkProxyFactoryTarrow : public QNetworkProxyFactory
{
public:
    explicit NetworkProxyFactoryTarrow(const TarrowProxy* proxy);
    ~NetworkProxyFactoryTarrow() override;

    QList<QNetworkProxy> queryProxy(const QNetworkProxyQuery& query) override;

    // A factory that decides as this one does, for a network manager of its own (a manager owns
    // and deletes its factory, so two cannot share one).
    NetworkProxyFactoryTarrow* clone() const;

private:
    std::optional<TarrowProxy> iProxy;
};
