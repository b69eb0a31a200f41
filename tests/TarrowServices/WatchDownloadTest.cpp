// The one rule every download bound for a watch passes before anything of it is written.
#include "TarrowServices/WatchDownload.h"

#include <QNetworkReply>

#include <gtest/gtest.h>

TEST(WatchDownload, OnlyA2xxAnswerWithABodyIsAccepted)
{
    const struct
    {
        const char* name;
        int code;
        int status;
        QByteArray body;
        QString refusal;  // empty: accepted
    } cases[] = {
        {"200 with a body", 0, 200, "image", QString()},
        {"the last 2xx", 0, 299, "image", QString()},
        {"a single byte", 0, 200, QByteArray(1, '\0'), QString()},
        // Redirects are not followed: their body is the server's note, whatever it says.
        {"302 with a body", 0, 302, "image", QStringLiteral("HTTP status 302")},
        {"307 with a body", 0, 307, "image", QStringLiteral("HTTP status 307")},
        {"304 without one", 0, 304, QByteArray(), QStringLiteral("HTTP status 304")},
        {"just below 2xx", 0, 199, "image", QStringLiteral("HTTP status 199")},
        {"200 without a body", 0, 200, QByteArray(), QStringLiteral("empty body")},
        {"204", 0, 204, QByteArray(), QStringLiteral("empty body")},
        // No HTTP answer at all, though nothing reported an error.
        {"no status", 0, 0, "image", QStringLiteral("no HTTP status")},
        {"404 with a page", QNetworkReply::ContentNotFoundError, 404, "not here",
         QStringLiteral("network error 203")},
        // A body cut off by the size cap comes with a 200 and an error.
        {"an error under a 200", QNetworkReply::UnknownContentError, 200, "image",
         QStringLiteral("network error 299")},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(WatchDownload::refusal(c.code, c.status, c.body).toStdString(), c.refusal.toStdString());
    }
}
