/*
 * Uploads a workout to Nike+ with only one upload at a time in the process. A process-wide mutex
 * is the slot, and doExport takes it with tryLock. If the slot is busy, doExport starts the
 * single-shot recheck timer, whose expiry calls doExport again through recheckDoExport. While
 * holding the slot, it builds the JSON document for sport segment 0, posts it with the token in
 * the query and starts the response timer. The slot is given back on each early return, on the
 * reply, on the time-out and in the destructor, and mHoldsSlot keeps that to one unlock.
 */
#include "Outbound/Web/ExportRequestNikePlus.h"

#include "Outbound/Road/ExportErrorType.h"
#include "Outbound/Road/ExportHelper.h"
#include "Outbound/Road/ExporterNames.h"
#include "Outbound/Road/IExporterConfig.h"
#include "Outbound/Web/JsonReply.h"
#include "Outbound/Web/NikePlusCreator.h"
#include "Outbound/Workout/WorkoutInfo.h"
#include "TarrowBase/Logger.h"
#include "TarrowCore/INetworkAccessManager.h"
#include "TarrowCore/INetworkReply.h"

#include <QMutex>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>

#include <json/json.h>

#include <exception>

const char* const ExportRequestNikePlus::ACTIVITY_LINK = "https://secure.nike.com/plus/activity/running/detail/";

namespace
{
// Shared by the Nike+ requests of every export thread.
QMutex& uploadSlot()
{
    // A function-local static is built once on first use, and that construction is thread-safe
    // since C++11, so every thread gets the same mutex.
    static QMutex slot;
    return slot;
}

// The "activityId" text of the first element; empty for anything else.
QString activityId(const QByteArray& body)
{
    Json::Value root;
    // Anything but a non-empty JSON array gives the empty id, which the caller reports as
    // NikePlusNoId.
    if (!JsonReply::read(body, root) || !root.isArray() || root.empty())
        return QString();
    const Json::Value& first = root[0u];
    if (!first.isObject())
        return QString();
    const Json::Value& id = first["activityId"];
    return id.isString() ? QString::fromStdString(id.asString()) : QString();
}
}

ExportRequestNikePlus::ExportRequestNikePlus(const PreferenceData& preferences, const Workout::WorkoutInfo& workout,
                                             const IExporterConfig* config, INetworkAccessManager* network,
                                             QObject* parent)
    : WebExportRequest({ExportErrorType::NikePlusReply, ExportErrorType::NikePlusSsl}, preferences, config, network,
                       parent),
      mWorkout(&workout),
      mResponseTimer(new QTimer(this)),
      mRecheckTimer(new QTimer(this))
{
    // Both timers are children of this request and are freed with it; being single-shot, each
    // start gives at most one call.
    mResponseTimer->setSingleShot(true);
    mRecheckTimer->setSingleShot(true);
    connect(mResponseTimer, &QTimer::timeout, this, &ExportRequestNikePlus::onTimeout);
    connect(mRecheckTimer, &QTimer::timeout, this, &ExportRequestNikePlus::recheckDoExport);
}

ExportRequestNikePlus::~ExportRequestNikePlus()
{
    dropReply();
    releaseSlot();
}

const char* ExportRequestNikePlus::getName() const
{
    return ExporterNames::NikePlus();
}

void ExportRequestNikePlus::setTimings(int recheckMs, int responseTimeoutMs)
{
    mRecheckMs = recheckMs > 0 ? recheckMs : DEFAULT_RECHECK_MS;
    mResponseTimeoutMs = responseTimeoutMs > 0 ? responseTimeoutMs : DEFAULT_RESPONSE_TIMEOUT_MS;
}

void ExportRequestNikePlus::releaseSlot()
{
    // Several paths can call this one after another, such as a time-out and then the destructor;
    // the flag lets only the first one unlock.
    if (mHoldsSlot)
    {
        mHoldsSlot = false;
        uploadSlot().unlock();
    }
}

void ExportRequestNikePlus::dropReply()
{
    if (mReply)
    {
        // Disconnected before the abort, so nothing the abort emits reaches a slot of this
        // request.
        disconnect(mReply, nullptr, this, nullptr);
        mReply->abort();
        mReply->deleteLater();
    }
    mReply = nullptr;
}

void ExportRequestNikePlus::initRequest(QNetworkRequest& request, QString path) const
{
    QUrl url(mConfig->getNikePlusUrl() + path, QUrl::TolerantMode);
    QUrlQuery query(url);
    // Encoded here so that '+', '&' and '=' in the token reach the service as themselves.
    query.addQueryItem(QStringLiteral("access_token"),
                       QString::fromLatin1(QUrl::toPercentEncoding(mPreferences.nikePlusToken)));
    url.setQuery(query);
    request.setUrl(url);
    request.setRawHeader("Content-Type", "application/json; charset=utf-8");
}

void ExportRequestNikePlus::doExport()
{
    // tryLock never waits, so the event loop keeps running while another upload holds the slot.
    if (!uploadSlot().tryLock())
    {
        mRecheckTimer->start(mRecheckMs);
        // The seconds are rounded up: 10000 ms shows 10, and 1500 ms shows 2.
        emit exportProgress(QStringLiteral("Already exporting => Recheck in %1 secs").arg((mRecheckMs + 999) / 1000));
        return;
    }
    mHoldsSlot = true;

    // Only a first-segment sport that NikePlusCreator sends, under the all-sports setting, is
    // uploaded. Otherwise the slot is freed and the export ends as done with an empty link.
    if (mWorkout->getSportCount() == 0
        || !NikePlusCreator::isSportSent(mWorkout->getSport(0), mConfig->isNikePlusAllSportsEnabled()))
    {
        releaseSlot();
        emit exportDone(QString());
        return;
    }

    std::string document;
    bool created = false;
    try
    {
        NikePlusCreator creator;
        created = creator.create(document, 0, *mWorkout);
    }
    catch (const std::exception&)
    {
        // A segment the model cannot give samples for: no document.
        created = false;
    }
    if (!created)
    {
        releaseSlot();
        emit exportError(ExportErrorType::NikePlusBody, QStringLiteral("Failed to create NikePlus JSON string"));
        return;
    }

    const QByteArray body = QByteArray::fromStdString(document);
    QNetworkRequest request{QUrl()};
    initRequest(request, QString());
    request.setRawHeader("Content-Length", QByteArray::number(body.size()));
    INetworkReply* reply = post(request, body);
    mReply = reply;
    connect(reply, &INetworkReply::finished, this, &ExportRequestNikePlus::onActivityUploaded);
    watchReplyErrors(reply);
    // The timer starts only after the post, so the time-out counts from when the request is handed
    // to the network.
    mResponseTimer->start(mResponseTimeoutMs);
}

void ExportRequestNikePlus::recheckDoExport()
{
    emit exportProgress(QStringLiteral("Recheck if can now export"));
    doExport();
}

void ExportRequestNikePlus::onActivityUploaded()
{
    // Stopped first, so onTimeout cannot also fire for this upload after the slot is given back.
    mResponseTimer->stop();
    releaseSlot();
    INetworkReply* reply = qobject_cast<INetworkReply*>(sender());
    if (reply == nullptr)
        return;
    const QByteArray body = reply->readAll();
    const int code = reply->getErrorCode();
    reply->deleteLater();
    if (reply == mReply)
        mReply = nullptr;

    // A reply with an error code ends with a progress message only; the timer and slot were
    // already released above.
    if (code != 0)
    {
        emit exportProgress(QStringLiteral("Error response = %1").arg(Logger::Excerpt(body)));
        return;
    }
    const QString id = activityId(body);
    if (id.isEmpty())
    {
        emit exportError(ExportErrorType::NikePlusNoId,
                         QStringLiteral("Activity Id not found: %1").arg(Logger::Excerpt(body)));
        return;
    }
    // The id comes from the server: kept as one path element of the fixed link.
    emit exportDone(QString::fromLatin1(ACTIVITY_LINK) + QString::fromLatin1(QUrl::toPercentEncoding(id)));
}

void ExportRequestNikePlus::onTimeout()
{
    // A reply that still comes would answer an upload already reported as failed.
    dropReply();
    releaseSlot();
    emit exportError(ExportErrorType::NikePlusTimeout, QStringLiteral("Response timedout"));
}

// Only the response timer stops here. The slot stays held until onActivityUploaded or the
// destructor releases it.
void ExportRequestNikePlus::replyFailed() { mResponseTimer->stop(); }
