/*
 * Stores transfer limits on a request as custom attributes and reads them back, falling back limit
 * by limit when one is missing.
 */
#include "TarrowCore/TransferLimits.h"

#include <algorithm>

namespace
{
// Three distinct attribute ids above QNetworkRequest::User, one for each limit.
const QNetworkRequest::Attribute FLOOR_ATTRIBUTE = static_cast<QNetworkRequest::Attribute>(QNetworkRequest::User + 0x510);
const QNetworkRequest::Attribute DEADLINE_ATTRIBUTE = static_cast<QNetworkRequest::Attribute>(QNetworkRequest::User + 0x511);
const QNetworkRequest::Attribute MAX_BODY_ATTRIBUTE = static_cast<QNetworkRequest::Attribute>(QNetworkRequest::User + 0x512);

qint64 valueOf(const QNetworkRequest& aRequest, QNetworkRequest::Attribute aAttribute, qint64 aFallback)
{
    const QVariant value = aRequest.attribute(aAttribute);
    bool ok = false;
    const qint64 number = value.toLongLong(&ok);
    // A missing, non-numeric or negative value yields the fallback.
    return value.isValid() && ok && number >= 0 ? number : aFallback;
}
}

void TransferLimits::applyTo(QNetworkRequest& aRequest) const
{
    aRequest.setAttribute(FLOOR_ATTRIBUTE, floorBytesPerSecond);
    aRequest.setAttribute(DEADLINE_ATTRIBUTE, deadlineMs);
    aRequest.setAttribute(MAX_BODY_ATTRIBUTE, maxBodyBytes);
}

TransferLimits TransferLimits::of(const QNetworkRequest& aRequest, const TransferLimits& aFallback)
{
    TransferLimits limits;
    limits.floorBytesPerSecond = valueOf(aRequest, FLOOR_ATTRIBUTE, aFallback.floorBytesPerSecond);
    // Clamped because deadlineMs is an int: a stored 3000000000 becomes INT_MAX.
    limits.deadlineMs = static_cast<int>(qMin<qint64>(valueOf(aRequest, DEADLINE_ATTRIBUTE, aFallback.deadlineMs), INT_MAX));
    limits.maxBodyBytes = valueOf(aRequest, MAX_BODY_ATTRIBUTE, aFallback.maxBodyBytes);
    return limits;
}

void TransferLimits::capBody(QNetworkRequest& aRequest, qint64 aMaxBytes)
{
    // Keeps the lower cap. A request carrying 1 MB stays at 1 MB under an 8 MB cap; a request with
    // no cap gets aMaxBytes.
    aRequest.setAttribute(MAX_BODY_ATTRIBUTE, std::min(valueOf(aRequest, MAX_BODY_ATTRIBUTE, aMaxBytes), aMaxBytes));
}
