/*
 * Holds the exporter settings in one Values record, filled from the [Exporter] group of an INI
 * file, from a given record or through setValues, and every one of these paths ends in sanitise,
 * which clears refused addresses and clamps the time-outs. A key absent from the file keeps the
 * value already held. Getters return the stored values, falling back to the application and kernel
 * versions when those texts are empty, and building workout addresses from templates.
 */
#include "Outbound/Road/ExporterConfig.h"

#include "Outbound/Road/ExportHelper.h"
#include "TarrowBase/Logger.h"
#include "TarrowBase/SettingsFile.h"
#include "TarrowCore/ConfigService.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QSettings>
#include <QSysInfo>
#include <QUrl>

#include <algorithm>

namespace
{
void readBool(QSettings& aSettings, const char* aKey, bool& aValue)
{
    SettingsFile::readSwitch(aSettings, QLatin1String(aKey), aValue);
}

void readNumber(QSettings& aSettings, const char* aKey, int& aValue)
{
    SettingsFile::readInt(aSettings, QLatin1String(aKey), aValue);
}

// Surrounding blanks are trimmed, so a value of only spaces becomes empty and then counts as not
// configured.
void readText(QSettings& aSettings, const char* aKey, QString& aValue)
{
    if (aSettings.contains(QLatin1String(aKey)))
        aValue = aSettings.value(QLatin1String(aKey)).toString().trimmed();
}

// Empty means not configured and passes unchecked; a refused address is logged under its key and
// cleared, so it behaves like an unset one afterwards.
void checkUrl(QString& aUrl, const char* aName)
{
    if (aUrl.isEmpty())
        return;
    // The template's placeholder is not part of a real address.
    QString probe = aUrl;
    // A template such as "a/%1/b" is probed as "a/0/b", so the placeholder alone cannot make it
    // fail the check.
    probe.replace(QLatin1String("%1"), QLatin1String("0"));
    // Strict mode makes a malformed address invalid instead of letting the parser correct it.
    if (!ConfigService::isAcceptableUrl(QUrl(probe, QUrl::StrictMode)))
    {
        Logger::LogWarning("ExporterConfig", QStringLiteral("Refused address for %1").arg(QLatin1String(aName)));
        aUrl.clear();
    }
}

// A negative value becomes 0 and anything above MAX_TIMEOUT_SECS becomes that maximum.
int clampTimeout(int aSeconds)
{
    return std::clamp(aSeconds, 0, ExporterConfig::MAX_TIMEOUT_SECS);
}

// Every "%1" is replaced by the id, else the id is appended: "w/%1/view" with 42 gives
// "w/42/view", "w/" with 42 gives "w/42". An empty template yields an empty address.
QString workoutUrl(const QString& aTemplate, long aId)
{
    if (aTemplate.isEmpty())
        return QString();
    const QString id = QString::number(aId);
    if (aTemplate.contains(QLatin1String("%1")))
        return QString(aTemplate).replace(QLatin1String("%1"), id);
    return aTemplate + id;
}
}

ExporterConfig::ExporterConfig() = default;

ExporterConfig::ExporterConfig(const Values& aValues) : iValues(aValues)
{
    // Values given directly get the same checks as values read from a file.
    sanitise();
}

void ExporterConfig::load(QSettings& aSettings)
{
    // Reads go inside the group, and endGroup comes before sanitise so the settings object is left
    // at its top level.
    aSettings.beginGroup(QStringLiteral("Exporter"));
    readNumber(aSettings, "NetworkTimeoutSecs", iValues.networkTimeoutSecs);
    readBool(aSettings, "RequireParsedWorkout", iValues.requireParsedWorkout);
    readBool(aSettings, "DEMEnabled", iValues.demEnabled);
    readBool(aSettings, "DEMOnlyWithFileExporter", iValues.demOnlyWithFileExporter);
    readBool(aSettings, "SmoothingEnabled", iValues.smoothingEnabled);
    readBool(aSettings, "RepairEnabled", iValues.repairEnabled);
    readBool(aSettings, "NikePlusAllSports", iValues.nikePlusAllSports);
    readBool(aSettings, "Production", iValues.production);
    readText(aSettings, "AppVersion", iValues.appVersion);
    readText(aSettings, "OSVersion", iValues.osVersion);
    readText(aSettings, "DEMUrl", iValues.demUrl);
    readText(aSettings, "AnonymousUploadUrl", iValues.anonymousUploadUrl);
    readText(aSettings, "MMFWorkoutUrl", iValues.mmfWorkoutUrl);
    readText(aSettings, "MMFApiUrl", iValues.mmfApiUrl);
    readText(aSettings, "StridelyWorkoutUrl", iValues.stridelyWorkoutUrl);
    readText(aSettings, "StridelyOrMMFUrl", iValues.stridelyOrMMFUrl);
    readText(aSettings, "RunKeeperUrl", iValues.runKeeperUrl);
    readText(aSettings, "TaiwanStridelyUrl", iValues.taiwanStridelyUrl);
    readText(aSettings, "StravaUrl", iValues.stravaUrl);
    readText(aSettings, "EndomondoUrl", iValues.endomondoUrl);
    readText(aSettings, "MyFitnessPalUrl", iValues.myFitnessPalUrl);
    readText(aSettings, "NikePlusUrl", iValues.nikePlusUrl);
    readText(aSettings, "JawboneUrl", iValues.jawboneUrl);
    readNumber(aSettings, "StridelyTimeoutSecs", iValues.stridelyTimeoutSecs);
    readNumber(aSettings, "MMFTimeoutSecs", iValues.mmfTimeoutSecs);
    readNumber(aSettings, "EndomondoTimeoutSecs", iValues.endomondoTimeoutSecs);
    aSettings.endGroup();
    // Runs after all reads, so the checks see the final combination of file and earlier values.
    sanitise();
}

bool ExporterConfig::loadFromIni(const QString& aPath)
{
    // An unreadable file or one that SettingsFile reports a problem for returns false before
    // anything is read.
    if (!QFileInfo(aPath).isReadable() || !SettingsFile::problem(aPath).isEmpty())
        return false;
    QSettings settings(aPath, QSettings::IniFormat);
    load(settings);
    // True only when QSettings reports no access or format error.
    return settings.status() == QSettings::NoError;
}

void ExporterConfig::setValues(const Values& aValues)
{
    iValues = aValues;
    sanitise();
}

const ExporterConfig::Values& ExporterConfig::getValues() const
{
    return iValues;
}

void ExporterConfig::setServerTimeDiff(qint64 aSeconds)
{
    // Not passed through sanitise; any value is kept as given.
    iValues.serverTimeDiff = aSeconds;
}

void ExporterConfig::sanitise()
{
    checkUrl(iValues.demUrl, "DEMUrl");
    checkUrl(iValues.anonymousUploadUrl, "AnonymousUploadUrl");
    checkUrl(iValues.mmfWorkoutUrl, "MMFWorkoutUrl");
    checkUrl(iValues.mmfApiUrl, "MMFApiUrl");
    checkUrl(iValues.stridelyWorkoutUrl, "StridelyWorkoutUrl");
    checkUrl(iValues.stridelyOrMMFUrl, "StridelyOrMMFUrl");
    checkUrl(iValues.runKeeperUrl, "RunKeeperUrl");
    checkUrl(iValues.taiwanStridelyUrl, "TaiwanStridelyUrl");
    checkUrl(iValues.stravaUrl, "StravaUrl");
    checkUrl(iValues.endomondoUrl, "EndomondoUrl");
    checkUrl(iValues.myFitnessPalUrl, "MyFitnessPalUrl");
    checkUrl(iValues.nikePlusUrl, "NikePlusUrl");
    checkUrl(iValues.jawboneUrl, "JawboneUrl");
    iValues.networkTimeoutSecs = clampTimeout(iValues.networkTimeoutSecs);
    iValues.stridelyTimeoutSecs = clampTimeout(iValues.stridelyTimeoutSecs);
    iValues.mmfTimeoutSecs = clampTimeout(iValues.mmfTimeoutSecs);
    iValues.endomondoTimeoutSecs = clampTimeout(iValues.endomondoTimeoutSecs);
}

qint64 ExporterConfig::getServerTimeDiff() const { return iValues.serverTimeDiff; }
int ExporterConfig::getNetworkTimeoutSecs() const { return iValues.networkTimeoutSecs; }
bool ExporterConfig::requireParsedWorkout() const { return iValues.requireParsedWorkout; }

// With DEMOnlyWithFileExporter set and no file exporter, the result is false even when the step is
// switched on.
bool ExporterConfig::isDEMEnabled(bool aHasFileExporter) const
{
    if (!iValues.demEnabled || (!aHasFileExporter && iValues.demOnlyWithFileExporter))
        return false;
    // Without a service to ask, the step could only fail, and a failed step exports nothing.
    if (iValues.demUrl.isEmpty())
    {
        ExportHelper::logOncePerRun("ExporterConfig",
                                    QStringLiteral(
                                        "No elevation address (Exporter/DEMUrl): the elevation step is skipped"));
        return false;
    }
    return true;
}

// The second argument is not used; only the switch and the presence of any exporter decide.
bool ExporterConfig::isSmoothingEnabled(bool aHasAnyExporter, bool /*aHasFileExporter*/) const
{
    // Nothing to export means nothing worth the smoothing time.
    return iValues.smoothingEnabled && aHasAnyExporter;
}

bool ExporterConfig::isRepairEnabled() const { return iValues.repairEnabled; }
bool ExporterConfig::isNikePlusAllSportsEnabled() const { return iValues.nikePlusAllSports; }

QString ExporterConfig::getAppVersion() const
{
    // An empty configured version falls back to the one the application sets for itself.
    return iValues.appVersion.isEmpty() ? QCoreApplication::applicationVersion() : iValues.appVersion;
}

bool ExporterConfig::isProduction() const { return iValues.production; }

QString ExporterConfig::getOSVersion() const
{
    return iValues.osVersion.isEmpty() ? QSysInfo::kernelVersion() : iValues.osVersion;
}

QString ExporterConfig::getDEMUrl() const { return iValues.demUrl; }
QString ExporterConfig::getAnonymousUploadUrl() const { return iValues.anonymousUploadUrl; }
// The workout addresses are built per id from their templates through workoutUrl.
QString ExporterConfig::getMMFWorkoutUrl(long aId) const { return workoutUrl(iValues.mmfWorkoutUrl, aId); }
QString ExporterConfig::getStridelyWorkoutUrl(long aId) const { return workoutUrl(iValues.stridelyWorkoutUrl, aId); }
QString ExporterConfig::getStridelyOrMMFUrl() const { return iValues.stridelyOrMMFUrl; }
QString ExporterConfig::getRunKeeperUrl() const { return iValues.runKeeperUrl; }
QString ExporterConfig::getTaiwanStridelyUrl() const { return iValues.taiwanStridelyUrl; }
QString ExporterConfig::getStravaUrl() const { return iValues.stravaUrl; }
QString ExporterConfig::getEndomondoUrl() const { return iValues.endomondoUrl; }
QString ExporterConfig::getMyFitnessPalUrl() const { return iValues.myFitnessPalUrl; }
QString ExporterConfig::getNikePlusUrl() const { return iValues.nikePlusUrl; }
QString ExporterConfig::getJawboneUrl() const { return iValues.jawboneUrl; }
int ExporterConfig::getStridelyTimeoutSecs() const { return iValues.stridelyTimeoutSecs; }
int ExporterConfig::getMMFTimeoutSecs() const { return iValues.mmfTimeoutSecs; }
int ExporterConfig::getEndomondoTimeoutSecs() const { return iValues.endomondoTimeoutSecs; }
