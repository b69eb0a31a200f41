#pragma once

// What the web-export tests share: a network access that remembers its replies (to see that each
// is released), a recorder of a request's signals, and bounded waits.

#include "Outbound/ExporterConfig.h"
#include "Outbound/IExportRequest.h"
#include "TarrowCore/INetworkReply.h"
#include "TarrowCore/PreferenceData.h"
#include "TarrowCore/QNetworkAccessManagerWrapper.h"
#include "support/LocalHttpServer.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTest>
#include <QUrlQuery>

#include <json/json.h>

#include <gtest/gtest.h>

#include <functional>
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

inline Json::Value parseJson(const QByteArray& text)
{
    Json::Value root;
    Json::Reader reader;
    EXPECT_TRUE(reader.parse(text.toStdString(), root)) << text.toStdString();
    return root;
}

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
}
