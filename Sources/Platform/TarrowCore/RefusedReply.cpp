/*
 * Stands in for a reply to a request that was never sent. It fails at once with fixed answers and
 * emits its signals only after the event loop turns.
 */
#include "TarrowCore/RefusedReply.h"

#include "TarrowCore/TarrowHelper.h"

#include <QTimer>

RefusedReply::RefusedReply(const QUrl& aUrl, const QString& aReason, QObject* aParent)
    : INetworkReply(aParent),
      iUrl(aUrl.adjusted(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment)),
      iErrorReport(TarrowHelper::formatErrorReport(QNetworkReply::ProtocolUnknownError, 0, aReason))
{
    // Receivers connect after the reply is handed to them.
    QTimer::singleShot(0, this, [this] {
        // The same order as a real failed reply: error() first, then finished().
        emit error(QNetworkReply::ProtocolUnknownError);
        emit finished();
    });
}

RefusedReply::~RefusedReply() = default;

QByteArray RefusedReply::readAll() { return QByteArray(); }
QList<INetworkReply::RawHeaderPair> RefusedReply::getRawHeaderPairs() const { return {}; }
QByteArray RefusedReply::getRawHeader(const QByteArray&) const { return QByteArray(); }
int RefusedReply::getErrorCode() const { return QNetworkReply::ProtocolUnknownError; }
QString RefusedReply::getErrorReport() const { return iErrorReport; }
int RefusedReply::getHttpStatus() const { return 0; }
QUrl RefusedReply::getUrl() const { return iUrl; }
bool RefusedReply::isFinished() const { return true; }
bool RefusedReply::isTimedOut() const { return false; }
void RefusedReply::abort() {}
