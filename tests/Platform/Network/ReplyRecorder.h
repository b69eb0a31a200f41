#pragma once

#include "TarrowCore/INetworkReply.h"

#include <QObject>
#include <QStringList>
#include <QTest>

#include <memory>

// Watches one reply: the order of its signals and, once finished, what a handler would read.
// Owns the reply (as its user would) and releases it with deleteLater.
struct ReplyRecorder
{
    explicit ReplyRecorder(INetworkReply* aReply) : reply(aReply)
    {
        QObject::connect(reply, &INetworkReply::error, &context,
                         [this](QNetworkReply::NetworkError aCode) { events << QStringLiteral("error:%1").arg(int(aCode)); });
        QObject::connect(reply, &INetworkReply::sslErrors, &context, [this](const QList<QSslError>& aErrors) {
            events << QStringLiteral("ssl");
            sslErrors = aErrors;
        });
        QObject::connect(reply, &INetworkReply::finished, &context, [this] {
            events << QStringLiteral("finished");
            // Read once, inside the finished handler, as the export road does.
            body = reply->readAll();
            errorCode = reply->getErrorCode();
            status = reply->getHttpStatus();
        });
    }

    ~ReplyRecorder()
    {
        if (reply != nullptr)
            reply->deleteLater();
    }

    bool waitFinished(int aMilliseconds = 10000)
    {
        return QTest::qWaitFor([this] { return events.contains(QStringLiteral("finished")); }, aMilliseconds);
    }

    INetworkReply* reply;
    QObject context;
    QStringList events;
    QList<QSslError> sslErrors;
    QByteArray body;
    int errorCode = -1;
    int status = -1;
};
