/*
 * Keeps one kind of upload request's tunables behind a mutex: each setter replaces or clamps one
 * value under the lock, and get returns a copy, so a request reads one consistent set when it
 * starts.
 */
#include "TarrowExport/UploadTunables.h"

#include <QMutexLocker>

#include <algorithm>

UploadTunables::UploadTunables() : UploadTunables(Values()) {}

UploadTunables::UploadTunables(const Values& aDefaults) : iDefaults(aDefaults), iValues(aDefaults) {}

UploadTunables::Values UploadTunables::get() const
{
    QMutexLocker lock(&iMutex);
    return iValues;
}

void UploadTunables::setPollGaps(const QVector<int>& aGaps)
{
    QMutexLocker lock(&iMutex);
    iValues.pollGaps = aGaps;
}

void UploadTunables::setTimeoutSeconds(int aSeconds)
{
    QMutexLocker lock(&iMutex);
    // Zero or negative falls back to the constructor's defaults, not the built-in 60: an instance
    // made with a 30-second default gets 30 back from setTimeoutSeconds(0).
    iValues.timeoutSecs = aSeconds > 0 ? aSeconds : iDefaults.timeoutSecs;
}

void UploadTunables::setRetryCount(int aCount)
{
    QMutexLocker lock(&iMutex);
    iValues.retryCount = std::max(aCount, 0);
}

void UploadTunables::setNumRecoverRetries(int aCount)
{
    QMutexLocker lock(&iMutex);
    iValues.recoverRetries = std::max(aCount, 0);
}
