// A server that takes the request and never answers: the reply must end by itself with the
// time-out error, whether the time-out comes from the manager or from the request.
#include "ReplyRecorder.h"

#include "TarrowCore/QNetworkAccessManagerWrapper.h"
#include "support/LocalHttpServer.h"

#include <gtest/gtest.h>

TEST(HttpTransferTimeout, SilentServerEndsInTimeoutError)
{
    struct Case
    {
        const char* name;
        int managerTimeoutMs;
        int requestTimeoutMs; // 0: the manager's
    };
    // The bounded wait below is far shorter than the long manager default, so the second row
    // only passes when the request's own time-out is honoured.
    const Case cases[] = {{"manager time-out", 300, 0}, {"request time-out", 600000, 300}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        LocalHttpServer server;
        ASSERT_TRUE(server.start()) << server.errorText().toStdString();
        server.setDefaultReply(LocalHttpServer::Reply::silence());
        QNetworkAccessManagerWrapper network;
        network.setTransferTimeout(c.managerTimeoutMs);

        QNetworkRequest request(QUrl(server.url(QStringLiteral("/dem"))));
        request.setTransferTimeout(c.requestTimeoutMs);
        request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("text/plain"));
        ReplyRecorder recorder(network.post(request, QByteArray("points")));
        ASSERT_TRUE(recorder.waitFinished(20000));

        ASSERT_EQ(server.requests().size(), 1);
        EXPECT_EQ(server.requests().first().body, QByteArray("points"));
        EXPECT_EQ(recorder.events, (QStringList{QStringLiteral("error:%1").arg(int(QNetworkReply::TimeoutError)),
                                                QStringLiteral("finished")}));
        EXPECT_EQ(recorder.errorCode, int(QNetworkReply::TimeoutError));
        EXPECT_TRUE(recorder.reply->isTimedOut());
        EXPECT_EQ(recorder.status, 0);
        EXPECT_FALSE(recorder.reply->getErrorReport().isEmpty());
    }
}
