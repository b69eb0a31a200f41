#pragma once

#include <QMetaType>
#include <QString>

// One watch's preferences as read from its preferences file. A plain record copied by value;
// the export library reads the switches and tokens, the desktop the rest. Field order is part of
// the contract with the libraries compiled against it: append, never reorder.
struct PreferenceData
{
    QString watchName; // also the folder name of the watch's exports

    bool runKeeperEnabled = false;
    bool runKeeperAutoOpen = false;
    QString runKeeperToken;

    bool mmfEnabled = false;
    bool mmfAutoOpen = false;
    QString mmfToken;
    QString mmfTokenSecret;
    QString mmfUserId;

    bool stridelyEnabled = false;
    bool stridelyAutoOpen = false;
    QString stridelyToken;
    QString stridelyTokenSecret;

    bool kmlEnabled = false;
    bool kmlAutoOpen = false;
    bool fitEnabled = false;
    bool tcxEnabled = false;
    bool gpxEnabled = false;
    bool pwxEnabled = false;
    bool csvEnabled = false;
    bool taiwanStridelyEnabled = false;
    bool taiwanStridelyAutoOpen = false;

    QString taiwanStridelyToken;
    QString taiwanStridelyUserId;

    bool endomondoEnabled = false;
    bool endomondoAutoOpen = false;
    QString endomondoToken;
    QString endomondoTokenSecret;
    QString endomondoDeviceId;

    bool myFitnessPalEnabled = false;
    bool myFitnessPalAutoOpen = false;
    QString myFitnessPalToken;
    QString myFitnessPalRefreshToken;

    bool nikePlusEnabled = false;
    bool nikePlusAutoOpen = false;
    QString nikePlusToken;
    QString nikePlusRefreshToken;

    bool jawboneEnabled = false;
    bool jawboneAutoOpen = false;
    QString jawboneToken;
    QString jawboneRefreshToken;

    bool stravaEnabled = false;
    bool stravaAutoOpen = false;
    QString stravaToken;

    bool syncTimeToPC = true;
    bool sendAnonymousData = false;
    bool openWatchWindowMinimized = true;
    qint32 preferencesVersion = 0;

    QString configUrl; // the watch's configuration-service address; empty means the default

    bool trainingPeaksEnabled = false;
    bool trainingPeaksAutoOpen = false;
    bool htmlEnabled = false;
    bool xmlEnabled = false;
};

Q_DECLARE_METATYPE(PreferenceData)
