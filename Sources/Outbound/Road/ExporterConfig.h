#pragma once

#include "Outbound/Road/IExporterConfig.h"

#include <QString>

class QSettings;

// Our exporter configuration: values set in code or read from the "Exporter" group of an ini
// file. Addresses default to empty (nothing is contacted until configured); an address that is not
// http or https with a host is refused and reads as empty. Set it up before handing it to an
// export; the getters are then safe from any thread.
class ExporterConfig : public IExporterConfig
{
public:
    struct Values
    {
        qint64 serverTimeDiff = 0;
        int networkTimeoutSecs = 60;
        bool requireParsedWorkout = false;
        bool demEnabled = true;
        bool demOnlyWithFileExporter = true; // web services correct elevation themselves
        bool smoothingEnabled = true;
        bool repairEnabled = true;
        bool nikePlusAllSports = false;
        bool production = true;
        QString appVersion;  // empty: the application's version
        QString osVersion;   // empty: the running system's version
        QString demUrl;
        QString anonymousUploadUrl;
        QString mmfWorkoutUrl;      // "%1" stands for the workout id; appended when absent
        QString stridelyWorkoutUrl; // likewise
        QString stridelyOrMMFUrl;
        QString runKeeperUrl;
        QString taiwanStridelyUrl;
        QString stravaUrl;
        QString endomondoUrl;
        QString myFitnessPalUrl;
        QString nikePlusUrl;
        QString jawboneUrl;
        QString mmfApiUrl;  // the MapMyFitness API: scheme, host, port
        int stridelyTimeoutSecs = 60;
        int mmfTimeoutSecs = 60;
        int endomondoTimeoutSecs = 60;
    };

    static constexpr int MAX_TIMEOUT_SECS = 3600;

    ExporterConfig();
    explicit ExporterConfig(const Values& aValues);

    // Reads the keys present in the "Exporter" group; absent keys keep their current value, and so
    // do switches and numbers whose text is not one (logged).
    void load(QSettings& aSettings);
    // False, reading nothing, when the file cannot be used (see SettingsFile).
    bool loadFromIni(const QString& aPath);

    void setValues(const Values& aValues);
    const Values& getValues() const;
    void setServerTimeDiff(qint64 aSeconds);

    qint64 getServerTimeDiff() const override;
    int getNetworkTimeoutSecs() const override;
    bool requireParsedWorkout() const override;
    bool isDEMEnabled(bool aHasFileExporter) const override;
    bool isSmoothingEnabled(bool aHasAnyExporter, bool aHasFileExporter) const override;
    bool isRepairEnabled() const override;
    bool isNikePlusAllSportsEnabled() const override;
    QString getAppVersion() const override;
    bool isProduction() const override;
    QString getOSVersion() const override;
    QString getDEMUrl() const override;
    QString getAnonymousUploadUrl() const override;
    QString getMMFWorkoutUrl(long aId) const override;
    QString getStridelyWorkoutUrl(long aId) const override;
    QString getStridelyOrMMFUrl() const override;
    QString getRunKeeperUrl() const override;
    QString getTaiwanStridelyUrl() const override;
    QString getStravaUrl() const override;
    QString getEndomondoUrl() const override;
    QString getMyFitnessPalUrl() const override;
    QString getNikePlusUrl() const override;
    QString getJawboneUrl() const override;
    int getStridelyTimeoutSecs() const override;
    int getMMFTimeoutSecs() const override;
    int getEndomondoTimeoutSecs() const override;

private:
    void sanitise();

    Values iValues;
};
