#pragma once

#include <QList>
#include <QVector>

// What the gap lists of prefs.ini mean to the upload library. A gap is a number of seconds; the
// lists come from comma-separated numbers in which zeros are already dropped.
//
// Poll gaps (FWSUploadPollGaps): after an upload the service is asked for its verdict once after
// each gap, in order. When the list is used up and the service still works on the files, the
// request ends with a time-out and its files stay stored for a retry. An empty list means the
// default list. A negative gap ends the list where it stands.
//
// Retry gaps (RetryUploadMinGaps, RetryExportMinGaps): the least time between two attempts of
// the same retry, the n-th retry waiting the n-th gap; after the last gap the last one repeats.
// A negative gap stops the timed retries where it stands (until the retry driver is handed a
// device again or starts again). An empty list means no timed retries at all: the retry
// uploader then sends a watch's waiting files only when it is handed the watch's device, and the
// retry exporter only retries when it starts. Gaps below one second count as one second.
class UploadGaps
{
public:
    UploadGaps() = delete;

    static const QVector<int>& defaultPollGaps();
    // Seconds before poll number aPoll (from 0); -1 when no further poll is made.
    static int pollGap(const QVector<int>& aGaps, int aPoll);
    // Seconds before retry number aAttempt (from 0); -1 when no timed retry is made.
    static int retryGap(const QVector<int>& aGaps, int aAttempt);
    static int retryGap(const QList<int>& aGaps, int aAttempt);
};
