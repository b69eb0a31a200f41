#pragma once

#include <QString>
#include <QtGlobal>

// Where the export library learns its switches, versions, service addresses and time-outs.
// The component that drives exports implements it; the library keeps the pointer, calls it on the
// export thread, and never copies or deletes it. Keep the order of the operations.
class IExporterConfig
{
public:
    IExporterConfig() = default;
    IExporterConfig(const IExporterConfig&) = default;
    IExporterConfig& operator=(const IExporterConfig&) = default;
    virtual ~IExporterConfig() = default;

    // Server clock minus PC clock, seconds (OAuth time stamps).
    virtual qint64 getServerTimeDiff() const = 0;
    // Transfer time-out of plain network requests, seconds; 0 means the network layer's default.
    virtual int getNetworkTimeoutSecs() const = 0;
    virtual bool requireParsedWorkout() const = 0;
    virtual bool isDEMEnabled(bool aHasFileExporter) const = 0;
    virtual bool isSmoothingEnabled(bool aHasAnyExporter, bool aHasFileExporter) const = 0;
    virtual bool isRepairEnabled() const = 0;
    virtual bool isNikePlusAllSportsEnabled() const = 0;
    // Three numbers joined by points.
    virtual QString getAppVersion() const = 0;
    virtual bool isProduction() const = 0;
    virtual QString getOSVersion() const = 0;
    virtual QString getDEMUrl() const = 0;
    virtual QString getAnonymousUploadUrl() const = 0;
    // Web page of a MapMyFitness workout.
    virtual QString getMMFWorkoutUrl(long aId) const = 0;
    virtual QString getStridelyWorkoutUrl(long aId) const = 0;
    // API bases; the requests append their paths directly.
    virtual QString getStridelyOrMMFUrl() const = 0;
    virtual QString getRunKeeperUrl() const = 0;
    virtual QString getTaiwanStridelyUrl() const = 0;
    virtual QString getStravaUrl() const = 0;
    virtual QString getEndomondoUrl() const = 0;
    virtual QString getMyFitnessPalUrl() const = 0;
    virtual QString getNikePlusUrl() const = 0;
    virtual QString getJawboneUrl() const = 0;
    // Seconds; 0 means no time-out.
    virtual int getStridelyTimeoutSecs() const = 0;
    virtual int getMMFTimeoutSecs() const = 0;
    virtual int getEndomondoTimeoutSecs() const = 0;
};
