#pragma once

// While it lives, every Qt network access without a proxy of its own reaches other computers only
// through a local server standing in as their HTTP proxy: any connection to another computer,
// however unreachable that computer is, arrives there as a request for the whole address. Qt
// never sends loopback addresses through the application's proxy, so a local server is still
// reached directly. The stand-in lets nothing through: it answers every request with 403. Tests
// use it to see whether a request left this computer at all.
#include "support/LocalHttpServer.h"

#include <QNetworkProxy>
#include <QUrl>

class OutsideProxy
{
public:
    OutsideProxy() : mPrevious(QNetworkProxy::applicationProxy())
    {
        mServer.setDefaultReply(LocalHttpServer::Reply::withStatus(403));
        mStarted = mServer.start();
        const QUrl address(mServer.url());
        QNetworkProxy::setApplicationProxy(
            QNetworkProxy(QNetworkProxy::HttpProxy, address.host(), static_cast<quint16>(address.port())));
    }
    ~OutsideProxy() { QNetworkProxy::setApplicationProxy(mPrevious); }
    OutsideProxy(const OutsideProxy&) = delete;
    OutsideProxy& operator=(const OutsideProxy&) = delete;

    bool started() const { return mStarted; }
    // Connections to other computers so far (each request's path is the whole address).
    const QList<LocalHttpServer::Request>& requests() const { return mServer.requests(); }

private:
    QNetworkProxy mPrevious;
    LocalHttpServer mServer;
    bool mStarted = false;
};
