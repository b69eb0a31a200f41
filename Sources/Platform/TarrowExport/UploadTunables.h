#pragma once

#include <QMutex>
#include <QVector>

// The static tunables of one kind of upload request, set from prefs.ini by the desktop at start
// (from any thread) and read by each request when it starts.
class UploadTunables
{
public:
    struct Values
    {
        QVector<int> pollGaps;  // see UploadGaps; empty means the default list
        int timeoutSecs = 60;   // each HTTP exchange: the post and every poll
        int retryCount = 2;     // sends of the post again after a network failure or a server error
        int recoverRetries = 3; // asks again after a poll that failed, before giving up
    };

    UploadTunables();
    explicit UploadTunables(const Values& aDefaults);

    Values get() const;
    void setPollGaps(const QVector<int>& aGaps);
    // Below one second: the default.
    void setTimeoutSeconds(int aSeconds);
    // Negative counts as 0.
    void setRetryCount(int aCount);
    void setNumRecoverRetries(int aCount);

private:
    mutable QMutex iMutex;
    const Values iDefaults;
    Values iValues;
};
