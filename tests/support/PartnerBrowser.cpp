/*
 * Plays the browser step of a sign-in. open records each address and then, unless told to stay,
 * builds the return address from the page's query and fetches it itself. A page with a
 * redirect_uri item is treated as OAuth 2. Any other page is treated as OAuth 1 and sent back to
 * oauth1Callback, which must be set for such pages. The fetched page and a count of finished
 * returns land in public fields for tests to check.
 */
#include "support/PartnerBrowser.h"

#include "support/LocalHttpServer.h"
#include "support/ReceivedOAuth.h"

#include <QHostAddress>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QTcpSocket>
#include <QUrlQuery>

namespace
{
const int CONNECT_PATIENCE_MS = 5000;
}

// Without this, an application-wide proxy set by a test would also apply to the browser's own
// requests.
PartnerBrowser::PartnerBrowser() { network.setProxy(QNetworkProxy::NoProxy); }

PartnerBrowser::~PartnerBrowser() = default;

QUrl PartnerBrowser::lastOAuth1Callback(const LocalHttpServer& aServer)
{
    const QList<LocalHttpServer::Request>& requests = aServer.requests();
    // Searches from the newest request, so the latest sign-in's callback wins; with no matching
    // request the result is an empty QUrl.
    for (auto it = requests.crbegin(); it != requests.crend(); ++it)
        if (it->route().endsWith("/request_token"))
            return QUrl::fromEncoded(ReceivedOAuth(*it).value("oauth_callback"));
    return QUrl();
}

void PartnerBrowser::open(const QUrl& aUrl)
{
    opened << aUrl;
    if (answer == Answer::Stay)
        return;
    const QUrlQuery page(aUrl);
    QUrl back;
    QUrlQuery back_query;
    if (page.hasQueryItem(QStringLiteral("redirect_uri")))
    {
        back = QUrl(page.queryItemValue(QStringLiteral("redirect_uri"), QUrl::FullyDecoded));
        const QString state = page.queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded);
        // WrongState swaps in a state that the sign-in never issued, so the receiver gets a
        // well-formed but foreign answer.
        back_query.addQueryItem(QStringLiteral("state"),
                                answer == Answer::WrongState ? QStringLiteral("not-ours") : state);
        if (answer == Answer::Deny)
            back_query.addQueryItem(QStringLiteral("error"), QStringLiteral("access_denied"));
        else
            back_query.addQueryItem(QStringLiteral("code"), QStringLiteral("dummy-code"));
    }
    else
    {
        back = oauth1Callback();
        const QString token = page.queryItemValue(QStringLiteral("oauth_token"), QUrl::FullyDecoded);
        back_query.addQueryItem(QStringLiteral("oauth_token"),
                                answer == Answer::WrongState ? QStringLiteral("other-token") : token);
        // A denied OAuth 1 answer carries the token but no verifier; there is no error item on
        // this path.
        if (answer != Answer::Deny)
            back_query.addQueryItem(QStringLiteral("oauth_verifier"), QStringLiteral("dummy-verifier"));
    }
    back.setQuery(back_query);
    // Connected before the browser goes back: the kernel completes them without the listener.
    for (int i = 0; i < idleConnectionsFirst; ++i)
    {
        auto socket = std::make_unique<QTcpSocket>();
        socket->connectToHost(QHostAddress::LocalHost, quint16(back.port()));
        // A socket that fails to connect within five seconds is dropped and not counted, so
        // idleOpened can end below idleConnectionsFirst.
        if (!socket->waitForConnected(CONNECT_PATIENCE_MS))
            continue;
        idle.push_back(std::move(socket));
        ++idleOpened;
    }
    QNetworkReply* reply = network.get(QNetworkRequest(back));
    connect(reply, &QNetworkReply::finished, this, [this, reply]() {
        lastPage = reply->readAll();
        ++returned;
        reply->deleteLater();
    });
}
