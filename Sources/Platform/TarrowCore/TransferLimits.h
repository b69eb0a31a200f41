#pragma once

#include <QNetworkRequest>
#include <QtGlobal>

// What every web request of the program is held to besides its inactivity time-out: a floor
// on the transfer speed, averaged over the inactivity window (a server that trickles bytes
// keeps no request alive), a deadline for the whole request, and a cap on the reply body.
// Both web roads apply them; a request may carry its own in attributes.
struct TransferLimits
{
    static constexpr qint64 DEFAULT_FLOOR_BYTES_PER_SECOND = 1024;
    // Above the longest legitimate upload: a large activity file over a slow line takes
    // minutes, not half an hour.
    static constexpr int DEFAULT_DEADLINE_MS = 30 * 60 * 1000;
    // No reply of any of our services comes near this; stop rather than fill memory.
    static constexpr qint64 DEFAULT_MAX_BODY_BYTES = 64 * 1024 * 1024;

    // 0 turns the floor off.
    qint64 floorBytesPerSecond = DEFAULT_FLOOR_BYTES_PER_SECOND;
    // 0 turns the deadline off.
    int deadlineMs = DEFAULT_DEADLINE_MS;
    qint64 maxBodyBytes = DEFAULT_MAX_BODY_BYTES;

    // Puts these limits on the request.
    void applyTo(QNetworkRequest& aRequest) const;
    // The request's own limits, each one that it does not carry taken from aFallback.
    static TransferLimits of(const QNetworkRequest& aRequest, const TransferLimits& aFallback);
    // Caps the request's reply body at aMaxBytes, or keeps the lower cap the request carries.
    static void capBody(QNetworkRequest& aRequest, qint64 aMaxBytes);
};
