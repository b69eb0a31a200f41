#pragma once

// What the web-export tests share: a network access that remembers its replies (to see that each
// is released), a recorder of a request's signals, bounded waits, and a fixture that aims one
// exporter at a local server.

#include "JsonTestSupport.h"

#include "Outbound/Road/ExporterConfig.h"
#include "Outbound/Road/IExportRequest.h"
#include "Outbound/Workout/WorkoutInfo.h"
#include "TarrowCore/INetworkReply.h"
#include "TarrowCore/PreferenceData.h"
#include "TarrowCore/QNetworkAccessManagerWrapper.h"
#include "support/LocalHttpServer.h"
#include "support/activity/ActivityScenario.h"
#include "support/activity/ParsedActivity.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTest>
#include <QUrlQuery>

#include <json/json.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace WebExportTest
{
constexpr int PATIENCE_MS = 10000;

// Forwards to the real network layer and keeps a watch on every reply it hands out.
class TrackingNetwork : public INetworkAccessManager
{
public:
    TrackingNetwork() : mInner(this) {}
    // Qt's replies must go before their manager: a request released at the end of a test leaves
    // its reply to deleteLater.
    ~TrackingNetwork() override { allRepliesReleased(PATIENCE_MS); }

    INetworkReply* get(const QNetworkRequest& r) override { return track(mInner.get(r)); }
    INetworkReply* post(const QNetworkRequest& r, QHttpMultiPart* m) override { return track(mInner.post(r, m)); }
    INetworkReply* post(const QNetworkRequest& r, const QByteArray& d) override { return track(mInner.post(r, d)); }
    INetworkReply* put(const QNetworkRequest& r, QHttpMultiPart* m) override { return track(mInner.put(r, m)); }
    INetworkReply* put(const QNetworkRequest& r, const QByteArray& d) override { return track(mInner.put(r, d)); }
    INetworkReply* deleteResource(const QNetworkRequest& r) override { return track(mInner.deleteResource(r)); }

    QNetworkAccessManagerWrapper& inner() { return mInner; }
    int replyCount() const { return mReplies.size(); }
    bool allRepliesReleased(int milliseconds)
    {
        return QTest::qWaitFor(
            [this] {
                for (const QPointer<INetworkReply>& reply : mReplies)
                {
                    if (!reply.isNull())
                        return false;
                }
                return true;
            },
            milliseconds);
    }

private:
    INetworkReply* track(INetworkReply* reply)
    {
        mReplies.append(reply);
        return reply;
    }

    QNetworkAccessManagerWrapper mInner;
    QList<QPointer<INetworkReply>> mReplies;
};

// Every signal of one request, in order, as "progress:", "error:<n>:" or "done:" and the text.
struct Recorder
{
    std::vector<std::string> events;
    std::vector<int> errorTypes;
    std::vector<QString> errorTexts;
    std::vector<QString> progress;
    std::vector<QString> done;

    void attach(IExportRequest& request)
    {
        QObject::connect(&request, &IExportRequest::exportProgress, [this](const QString& text) {
            progress.push_back(text);
            events.push_back("progress:" + text.toStdString());
        });
        QObject::connect(&request, &IExportRequest::exportError, [this](int type, const QString& text) {
            errorTypes.push_back(type);
            errorTexts.push_back(text);
            events.push_back("error:" + std::to_string(type) + ":" + text.toStdString());
        });
        QObject::connect(&request, &IExportRequest::exportDone, [this](const QString& text) {
            done.push_back(text);
            events.push_back("done:" + text.toStdString());
        });
    }
    bool waitForEvents(std::size_t count, int milliseconds = PATIENCE_MS)
    {
        return QTest::qWaitFor([this, count] { return events.size() >= count; }, milliseconds);
    }
    // Lets queued work run for a moment so that anything still due shows up.
    void settle(int milliseconds = 200) { QTest::qWait(milliseconds); }
};

using OutboundTest::parseJson;

// The decoded query items of a recorded request, in order.
inline QList<QPair<QString, QString>> queryItems(const LocalHttpServer::Request& request)
{
    const QByteArray path = request.path;
    const int mark = path.indexOf('?');
    if (mark < 0)
        return {};
    return QUrlQuery(QString::fromUtf8(path.mid(mark + 1))).queryItems(QUrl::FullyDecoded);
}

inline QByteArray pathOnly(const LocalHttpServer::Request& request)
{
    const int mark = request.path.indexOf('?');
    return mark < 0 ? request.path : request.path.left(mark);
}

inline LocalHttpServer::Reply withHeaders(LocalHttpServer::Reply reply, const QList<LocalHttpServer::Header>& headers)
{
    reply.headers.append(headers);
    return reply;
}

// One segment of `sport`, recorded the way the watch records that sport.
inline std::vector<unsigned char> sportBytes(std::uint8_t sport, int seconds)
{
    ActivityTest::ActivityScenario scenario;
    scenario.start(sport);
    if (sport == ActivityTest::TREADMILL)
        scenario.treadmill(seconds);
    else if (sport == ActivityTest::GYM)
        scenario.gym(seconds);
    else if (sport == ActivityTest::VELO)
        scenario.velo(seconds);
    else
        scenario.move(seconds);
    scenario.end();
    return scenario.bytes();
}

// A trailing '*' in `expected` compares the beginning only.
inline void expectEvent(const std::string& actual, const std::string& expected)
{
    if (!expected.empty() && expected.back() == '*')
    {
        EXPECT_EQ(actual.rfind(expected.substr(0, expected.size() - 1), 0), 0u) << actual;
    }
    else
    {
        EXPECT_EQ(actual, expected);
    }
}

// One exporter aimed at a local server, with its signals recorded.
template <class Request>
class WebExportFixture : public ::testing::Test
{
protected:
    // `url` is the exporter's address in the configuration, `path` where it points on the server.
    WebExportFixture(QString ExporterConfig::Values::*url, QString path) : mUrl(url), mPath(std::move(path)) {}

    void SetUp() override
    {
        ASSERT_TRUE(server.start()) << server.errorText().toStdString();
        startWith(server);
    }

    // The default configuration with the exporter's address on `target`.
    ExporterConfig::Values valuesFor(const LocalHttpServer& target) const
    {
        ExporterConfig::Values values;
        values.*mUrl = target.url(mPath);
        return values;
    }

    void startWith(const LocalHttpServer& target) { config.setValues(valuesFor(target)); }

    Request& request(const Workout::WorkoutInfo& workout)
    {
        made = std::make_unique<Request>(preferences, workout, &config, &network);
        recorder.attach(*made);
        return *made;
    }

    // Queues the replies; a short configured network time-out only where the server stays
    // silent, so that slow answers still count.
    void serve(const QList<LocalHttpServer::Reply>& replies)
    {
        for (const LocalHttpServer::Reply& reply : replies)
        {
            server.enqueue(reply);
            if (reply.silent)
            {
                ExporterConfig::Values values = config.getValues();
                values.networkTimeoutSecs = 1;
                config.setValues(values);
            }
        }
    }

    LocalHttpServer server;
    ExporterConfig config;
    TrackingNetwork network;
    PreferenceData preferences;
    ActivityTest::ParsedActivity activity;
    Recorder recorder;
    std::unique_ptr<Request> made;

private:
    QString ExporterConfig::Values::*mUrl;
    QString mPath;
};
}
