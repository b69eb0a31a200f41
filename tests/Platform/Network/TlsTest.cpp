// TLS against a server with a self-signed certificate: the certificate problem is reported and
// the request fails; trusting that very certificate makes the same server answer, so the failure
// is the refusal and not a broken server.
#include "ReplyRecorder.h"

#include "TarrowCore/QNetworkAccessManagerWrapper.h"
#include "support/LocalHttpServer.h"

#include <QSslConfiguration>

#include <gtest/gtest.h>

namespace
{
// Skips instead of failing when Qt has no TLS backend, since neither test can run without one;
// otherwise the server answers every request with the same JSON.
class HttpsServer : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!QSslSocket::supportsSsl())
            GTEST_SKIP() << "Qt has no TLS backend";
        ASSERT_TRUE(server.start()) << server.errorText().toStdString();
        server.setDefaultReply(LocalHttpServer::Reply::json("{\"id\":1}"));
    }

    // The server runs in TLS mode with a self-signed certificate that the client trusts only where
    // a test adds it.
    LocalHttpServer server{LocalHttpServer::Mode::Tls};
    QNetworkAccessManagerWrapper network;
};
}

TEST_F(HttpsServer, SelfSignedCertificateFailsWithSslErrorAndNoAnswer)
{
    QNetworkRequest request(QUrl(server.url(QStringLiteral("/upload"))));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/octet-stream"));
    ReplyRecorder recorder(network.post(request, "secret body"));
    ASSERT_TRUE(recorder.waitFinished(20000));

    // sslErrors comes first, then error with SslHandshakeFailedError, then finished, so the
    // recorder reads the reply only after the failure is known.
    EXPECT_EQ(recorder.events, (QStringList{QStringLiteral("ssl"),
                                            QStringLiteral("error:%1").arg(int(QNetworkReply::SslHandshakeFailedError)),
                                            QStringLiteral("finished")}));
    bool selfSigned = false;
    for (const QSslError& e : recorder.sslErrors)
        selfSigned = selfSigned || e.error() == QSslError::SelfSignedCertificate;
    EXPECT_TRUE(selfSigned);
    EXPECT_EQ(recorder.errorCode, int(QNetworkReply::SslHandshakeFailedError));
    // Status 0 and an empty body are what a finished handler sees when no HTTP answer came.
    EXPECT_EQ(recorder.status, 0);
    EXPECT_TRUE(recorder.body.isEmpty());
    EXPECT_FALSE(recorder.reply->getErrorReport().isEmpty());
    // The body never left the client.
    EXPECT_TRUE(server.waitForFailedHandshakes(1, 10000));
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(HttpsServer, TrustedCertificateGetsTheAnswer)
{
    QNetworkRequest request(QUrl(server.url(QStringLiteral("/upload"))));
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    // Setting the server's own certificate as the CA list lets the handshake pass, which shows the
    // server itself works.
    tls.setCaCertificates({server.certificate()});
    request.setSslConfiguration(tls);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/octet-stream"));
    ReplyRecorder recorder(network.post(request, "body"));
    ASSERT_TRUE(recorder.waitFinished(20000));

    // On success no ssl or error event appears at all, and the body reaches the server exactly
    // once.
    EXPECT_EQ(recorder.events, QStringList{QStringLiteral("finished")});
    EXPECT_EQ(recorder.errorCode, 0);
    EXPECT_EQ(recorder.body, QByteArray("{\"id\":1}"));
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_EQ(server.requests().first().body, QByteArray("body"));
}
