#pragma once

#include <QByteArray>
#include <QList>
#include <QNetworkAccessManager>
#include <QObject>
#include <QUrl>

#include <functional>
#include <memory>
#include <vector>

class LocalHttpServer;
class QTcpSocket;

// The user's browser in a partner's sign-in: it opens the partner's page and, as the user answers
// there, goes back to the address the partner sends it to, with what the partner adds: for an
// OAuth 2 page its redirect_uri with the state and a code, for an OAuth 1 page the callback that
// oauth1Callback names with the page's token and a verifier. Other programs on the computer may
// have left idle connections to that address just before.
class PartnerBrowser : public QObject
{
    Q_OBJECT
public:
    enum class Answer
    {
        Approve,
        WrongState,  // an answer that is not for this sign-in
        Deny,
        Stay  // the user never answers
    };

    PartnerBrowser();
    ~PartnerBrowser() override;

    // The oauth_callback of the last request to a path ending in "/request_token": the address
    // that the sign-in under way gave the partner.
    static QUrl lastOAuth1Callback(const LocalHttpServer& aServer);

    Answer answer = Answer::Approve;
    // Where an OAuth 1 partner sends the browser back: the callback it was given.
    std::function<QUrl()> oauth1Callback;
    // Connections that other programs open to the address the browser goes back to, and leave
    // idle, before it goes there.
    int idleConnectionsFirst = 0;
    int idleOpened = 0;
    QList<QUrl> opened;
    int returned = 0;
    QByteArray lastPage;

public slots:
    void open(const QUrl& aUrl);

private:
    QNetworkAccessManager network;
    std::vector<std::unique_ptr<QTcpSocket>> idle;
};
