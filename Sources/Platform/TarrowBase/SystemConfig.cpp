/*
 * Holds the program's process-wide configuration: switches, timeouts and the upload budget sit in
 * separate atomics, while paths, addresses, force commands and privacy pages sit in one
 * mutex-guarded record reached through folders(). Every file name here is the data folder plus a
 * suffix, so it stays a bare suffix until SetDesktopFolders has set that folder. LoadSettings then
 * overlays the defaults with the System, Force and PrivacyPages groups of the settings file, using
 * SettingsFile to refuse a bad file whole and a bad key alone. A few setters also write back to
 * the file, and some getters prefer a choice read afresh from prefs.ini.
 */
#include "TarrowBase/SystemConfig.h"

#include "TarrowBase/IniFile.h"
#include "TarrowBase/Logger.h"
#include "TarrowBase/SettingsFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QSet>
#include <QSettings>
#include <QStandardPaths>
#include <QSysInfo>
#include <QTranslator>
#include <QUrl>

#include <atomic>
#include <limits>

namespace
{
// Each scalar setting is its own atomic, so getters and setters need no lock; the initial values
// are the defaults that LoadSettings or a setter may replace.
std::atomic<bool> pellamRest{false};
std::atomic<bool> taviRest{false};
std::atomic<int> uploadTimeoutSecs{0};
std::atomic<bool> crashReporting{true};
std::atomic<bool> seenMusicWatch{false};
std::atomic<int> registrationTimeoutSecs{0};
std::atomic<bool> forceCourseUpdates{false};
// Health files are small: a few days' worth fit well within this.
constexpr qint64 DEFAULT_LIFEQ_BUDGET = 5 * 1024 * 1024;
// The byte limit CanUploadLifeQ checks against; LoadSettings accepts any value from 0 up, and
// SetLifeQUploadBudget clamps negatives to 0.
std::atomic<qint64> lifeQBudget{DEFAULT_LIFEQ_BUDGET};
// Bytes added by UpdateCurLifeQUploadTotal since the last UpdateResetLifeQUploadTotal.
std::atomic<qint64> lifeQTotal{0};
std::atomic<bool> autoOpenExportFolder{false};
// Holds whatever was set or read, unchecked; GetPingPort falls back to 443 when it lies outside
// 1..65535.
std::atomic<int> pingPort{443};
std::atomic<bool> stravaOffered{true};
std::atomic<bool> endomondoOffered{true};
std::atomic<bool> myFitnessPalOffered{true};
std::atomic<bool> nikePlusOffered{true};
std::atomic<bool> jawboneOffered{true};
std::atomic<bool> taiwanStridelyOffered{true};

// The text settings, kept under one mutex because QString is not atomic; every access goes through
// locked(), store() or a QMutexLocker on mutex.
struct Folders
{
    QMutex mutex;
    QString data;
    QString documents;
    QString cache;
    QString home;
    QString defaultConfigUrl;
    QString defaultPingHost;
    QString stepFileLogDir;
    QString courseIndexLogDir;
    QString coursePayloadLogDir;
    QString wrenbyEnvironment;
    QString stridelyActivityUrl;
    QString dumpTool;
    QString registryCleanupProgram;
    QString makerWebSite;
    QSet<QString> forceCommands;
    // By environment in lower case; "default" for the others.
    QHash<QString, QString> privacyPages;
};

Folders& folders()
{
    // A function-local static is built on the first call, which C++ makes thread-safe, so the
    // first use may come from any thread.
    static Folders f;
    return f;
}

// One of the texts, under the lock, with a suffix.
QString locked(QString Folders::*field, const QString& suffix = QString())
{
    Folders& f = folders();
    QMutexLocker lock(&f.mutex);
    // Returns a copy built under the lock, so the caller never holds a reference into the shared
    // record.
    return f.*field + suffix;
}

QString withData(const QString& name) { return locked(&Folders::data, name); }

// Sets one of the texts, under the lock.
void store(QString Folders::*field, const QString& value)
{
    Folders& f = folders();
    QMutexLocker lock(&f.mutex);
    f.*field = value;
}

// A choice of the preferences dialog: "App" of prefs.ini, read from the file each time, since the
// dialog stores it while the program runs. False when the file or the key is missing.
bool appPreference(const QString& key, QString& value)
{
    // Without a data folder withData would give the bare "/prefs.ini", so no file is looked at.
    if (SystemConfig::GetUserDataPath().isEmpty())
        return false;
    IniFile preferences;
    // Loaded again on every call, so a value the dialog saved meanwhile is seen at once; value is
    // only set when both the load and the lookup succeed.
    return preferences.Load(SystemConfig::GetPreferencesFileName())
           && preferences.GetKeyValue(QStringLiteral("App"), key, value);
}

const char* const FORCE_GROUP = "Force";
const char* const PRIVACY_GROUP = "PrivacyPages";
const char* const PRIVACY_DEFAULT = "default";
}

bool SystemConfig::IsPellamRestEnabled() { return pellamRest.load(); }
bool SystemConfig::IsTaviRestEnabled() { return taviRest.load(); }
void SystemConfig::SetPellamRestEnabled(bool enabled) { pellamRest.store(enabled); }
void SystemConfig::SetTaviRestEnabled(bool enabled) { taviRest.store(enabled); }

void SystemConfig::GetSystemInfo(QString& product, QString& osVersion, QString& architecture)
{
    product = QSysInfo::prettyProductName();
    osVersion = QSysInfo::productVersion();
    architecture = QSysInfo::currentCpuArchitecture();
}

int SystemConfig::GetUploadTimeoutSecs() { return uploadTimeoutSecs.load(); }
void SystemConfig::SetUploadTimeoutSecs(int seconds) { uploadTimeoutSecs.store(seconds); }

void SystemConfig::SetDesktopFolders(const QString& data, const QString& documents, const QString& cache,
                                     const QString& home)
{
    Folders& f = folders();
    QMutexLocker lock(&f.mutex);
    // cleanPath drops a trailing separator, e.g. "/home/a/data/" becomes "/home/a/data", so the
    // suffixes added later, which start with '/', give exactly one separator.
    f.data = QDir::cleanPath(data);
    f.documents = QDir::cleanPath(documents);
    f.cache = QDir::cleanPath(cache);
    f.home = QDir::cleanPath(home);
    // Creates the data folder and any missing parents, so files named from it can be written at
    // once.
    if (!f.data.isEmpty())
        QDir().mkpath(f.data);
}

QString SystemConfig::GetUserDataPath() { return locked(&Folders::data); }

QString SystemConfig::GetMinidumpPath() { return withData(QStringLiteral("/Minidumps")); }
QString SystemConfig::GetMinidumpDumpExePath()
{
    const QString set = locked(&Folders::dumpTool);
    // A path that was set wins; with no QCoreApplication there is no application folder to build
    // from, and the empty result is returned.
    if (!set.isEmpty() || QCoreApplication::instance() == nullptr)
        return set;
    return QCoreApplication::applicationDirPath() + QLatin1Char('/') + QLatin1String(DUMP_TOOL_NAME);
}

void SystemConfig::SetMinidumpDumpExePath(const QString& path) { store(&Folders::dumpTool, path); }

QString SystemConfig::GetManifestCachePath() { return locked(&Folders::cache, QStringLiteral("/ManifestCache")); }
QString SystemConfig::GetUsersDownloadsPath() { return locked(&Folders::home, QStringLiteral("/Downloads")); }

QString SystemConfig::GetRegistryPath() { return withData(QStringLiteral("/Registry.ini")); }
QString SystemConfig::GetRegistryCleanupExePath() { return locked(&Folders::registryCleanupProgram); }

void SystemConfig::SetRegistryCleanupExePath(const QString& path) { store(&Folders::registryCleanupProgram, path); }

QString SystemConfig::GetMakerWebSite() { return locked(&Folders::makerWebSite); }

void SystemConfig::SetMakerWebSite(const QString& address) { store(&Folders::makerWebSite, address); }
QString SystemConfig::GetLocalesFileName() { return QStringLiteral(":/resources/Locales.json"); }

QString SystemConfig::GetPlaylistFolderRoot()
{
    QString chosen;
    // A chosen root counts only when absolute; a relative or missing one falls back to the
    // documents folder, e.g. "/home/a/Documents" gives "/home/a/Documents/Quelto Music".
    if (appPreference(QStringLiteral("PlaylistFolderRoot"), chosen) && QDir::isAbsolutePath(chosen))
        return QDir::cleanPath(chosen);
    return locked(&Folders::documents, QStringLiteral("/Quelto Music"));
}

QString SystemConfig::GetPreferencesFileName() { return withData(QStringLiteral("/prefs.ini")); }

QString SystemConfig::GetSettingsFileName() { return withData(QStringLiteral("/StridelyDesk.ini")); }

QString SystemConfig::ApplicationVersion() { return QCoreApplication::applicationVersion(); }
QString SystemConfig::ApplicationShortName() { return QCoreApplication::applicationName(); }

bool SystemConfig::LoadSettings()
{
    const QString path = GetSettingsFileName();
    // No settings file is not an error: every value keeps its default.
    if (!QFileInfo::exists(path))
        return true;
    // A file refused whole changes nothing here; the warning is already logged by check().
    if (!SettingsFile::check(path, "SystemConfig::LoadSettings"))
        return false;
    QSettings settings(path, QSettings::IniFormat);
    settings.beginGroup(QStringLiteral("System"));
    // A key whose text does not fit is logged and leaves the value in force.
    const auto readBool = [&settings](const char* key, std::atomic<bool>& target) {
        bool value = false;
        if (SettingsFile::readSwitch(settings, QLatin1String(key), value))
            target.store(value);
    };
    const auto readInt = [&settings](const char* key, std::atomic<int>& target) {
        int value = 0;
        if (SettingsFile::readInt(settings, QLatin1String(key), value))
            target.store(value);
    };
    readBool("PellamRest", pellamRest);
    readBool("TaviRest", taviRest);
    readBool("CrashReporting", crashReporting);
    readBool("SeenMusicWatch", seenMusicWatch);
    readBool("ForceCourseUpdates", forceCourseUpdates);
    readBool("AutoOpenFileExportFolder", autoOpenExportFolder);
    readBool("StravaEnabled", stravaOffered);
    readBool("EndomondoEnabled", endomondoOffered);
    readBool("MyFitnessPalEnabled", myFitnessPalOffered);
    readBool("NikePlusEnabled", nikePlusOffered);
    readBool("JawboneEnabled", jawboneOffered);
    readBool("TaiwanStridelyEnabled", taiwanStridelyOffered);
    {
        qint64 budget = 0;
        // The budget takes any number from 0 to the qint64 maximum; a negative one is refused and
        // logged.
        if (SettingsFile::readNumber(settings, QStringLiteral("LifeQUploadBudgetBytes"), 0,
                                     std::numeric_limits<qint64>::max(), budget))
            lifeQBudget.store(budget);
    }
    readInt("UploadTimeoutSecs", uploadTimeoutSecs);
    readInt("StridelyRegistrationTimeoutSecs", registrationTimeoutSecs);
    // Any int passes here; GetPingPort filters the range on reading.
    readInt("PingPort", pingPort);
    // Text settings taken from the System group as they stand, mapped to their field in the shared
    // record.
    const struct
    {
        const char* key;
        QString Folders::*field;
    } texts[] = {
        {"DefaultConfigUrl", &Folders::defaultConfigUrl},
        {"DefaultPingHost", &Folders::defaultPingHost},
        {"StepFileLogDir", &Folders::stepFileLogDir},
        {"CourseIndexLogDir", &Folders::courseIndexLogDir},
        {"CoursePayloadLogDir", &Folders::coursePayloadLogDir},
        {"StridelyActivityUrl", &Folders::stridelyActivityUrl},
        {"MakerWebSite", &Folders::makerWebSite},
    };
    for (const auto& text : texts)
    {
        // Stored trimmed and unchecked; a key present with an empty value clears the setting,
        // while an absent key leaves it.
        if (settings.contains(QLatin1String(text.key)))
            store(text.field, settings.value(QLatin1String(text.key)).toString().trimmed());
    }
    if (settings.contains(QStringLiteral("RegistryCleanupProgram")))
    {
        // Started without a shell, so only a whole path names the program.
        const QString program = settings.value(QStringLiteral("RegistryCleanupProgram")).toString().trimmed();
        // An empty value clears the program; a relative one is refused and logged, and the
        // previous value stays.
        if (program.isEmpty() || QDir::isAbsolutePath(program))
            SetRegistryCleanupExePath(program);
        else
            SettingsFile::logIgnoredKey(settings, QStringLiteral("RegistryCleanupProgram"),
                                        QStringLiteral("not an absolute path"));
    }
    settings.endGroup();

    settings.beginGroup(QLatin1String(FORCE_GROUP));
    QStringList commands;
    // Only keys whose switch reads on are kept, e.g. "Resync=yes" and "Purge=off" give just
    // "Resync"; a key that is not a switch is logged and left out.
    for (const QString& key : settings.childKeys())
    {
        bool on = false;
        if (SettingsFile::readSwitch(settings, key, on) && on)
            commands << key;
    }
    settings.endGroup();
    // Replaces the whole set, so a file without a Force group clears any force commands set
    // before.
    SetForceCommands(commands);

    settings.beginGroup(QLatin1String(PRIVACY_GROUP));
    // SetPrivacyUrl lower-cases each key; an empty value removes that environment, and
    // environments absent from the file keep their earlier address.
    for (const QString& environment : settings.childKeys())
        SetPrivacyUrl(environment, settings.value(environment).toString().trimmed());
    settings.endGroup();
    return true;
}

QString SystemConfig::GetDefaultConfigUrl() { return locked(&Folders::defaultConfigUrl); }

void SystemConfig::SetDefaultConfigUrl(const QString& url) { store(&Folders::defaultConfigUrl, url); }

QString SystemConfig::GetDefaultPingHost() { return locked(&Folders::defaultPingHost); }

void SystemConfig::SetDefaultPingHost(const QString& host) { store(&Folders::defaultPingHost, host); }

int SystemConfig::GetPingPort()
{
    const int port = pingPort.load();
    // E.g. 0 or 70000 give 443, while 8443 is kept.
    return port > 0 && port <= 65535 ? port : 443;
}
void SystemConfig::SetPingPort(int port) { pingPort.store(port); }

bool SystemConfig::HaveForceCommand(const QString& name)
{
    Folders& f = folders();
    QMutexLocker lock(&f.mutex);
    return f.forceCommands.contains(name);
}

void SystemConfig::RemoveForceCommand(const QString& name)
{
    {
        Folders& f = folders();
        QMutexLocker lock(&f.mutex);
        // A name not in the set ends the call, so the file is only touched when something was
        // removed.
        if (!f.forceCommands.remove(name))
            return;
    }
    // The lock is released before any file work, so readers of the record are not held up by disk
    // I/O.
    const QString path = GetSettingsFileName();
    // A file that cannot be read is the user's to mend: writing would drop what QSettings skipped.
    if (!QFileInfo::exists(path) || !SettingsFile::problem(path).isEmpty())
        return;
    // The key is removed from the Force group, and QSettings writes the changed file back when it
    // is destroyed at the end of the method.
    QSettings settings(path, QSettings::IniFormat);
    settings.beginGroup(QLatin1String(FORCE_GROUP));
    settings.remove(name);
    settings.endGroup();
}

void SystemConfig::SetForceCommands(const QStringList& names)
{
    Folders& f = folders();
    QMutexLocker lock(&f.mutex);
    // Replaces the set wholesale; duplicate names collapse into one entry.
    f.forceCommands = QSet<QString>(names.begin(), names.end());
}

bool SystemConfig::IsCrashReportingEnabled() { return crashReporting.load(); }
void SystemConfig::SetCrashReportingEnabled(bool enabled) { crashReporting.store(enabled); }
bool SystemConfig::GetSeenMusicWatch() { return seenMusicWatch.load(); }

void SystemConfig::SetSeenMusicWatch()
{
    // Memory is set first, so the process remembers the mark even if the file cannot be written.
    seenMusicWatch.store(true);
    const QString path = GetSettingsFileName();
    // A file that cannot be read is the user's to mend: writing would drop what QSettings skipped.
    if (GetUserDataPath().isEmpty() || !SettingsFile::problem(path).isEmpty())
        return;
    // problem() is empty for a missing file too, in which case QSettings creates it.
    QSettings settings(path, QSettings::IniFormat);
    settings.beginGroup(QStringLiteral("System"));
    bool seen = false;
    // Written once: QSettings writes the whole file again, without the user's comments.
    if (SettingsFile::readSwitch(settings, QStringLiteral("SeenMusicWatch"), seen) && seen)
        return;
    settings.setValue(QStringLiteral("SeenMusicWatch"), true);
    settings.endGroup();
    // Synced here rather than on destruction, so status() can report a failed write.
    settings.sync();
    if (settings.status() != QSettings::NoError)
        Logger::LogWarning("SystemConfig::SetSeenMusicWatch", QStringLiteral("Cannot write %1").arg(path));
}
int SystemConfig::GetStridelRegistrationTimeoutSecs() { return registrationTimeoutSecs.load(); }
void SystemConfig::SetStridelRegistrationTimeoutSecs(int seconds) { registrationTimeoutSecs.store(seconds); }

QString SystemConfig::GetStepFileLogDir() { return locked(&Folders::stepFileLogDir); }

void SystemConfig::SetStepFileLogDir(const QString& folder) { store(&Folders::stepFileLogDir, folder); }

QString SystemConfig::GetCourseIndexLogDir() { return locked(&Folders::courseIndexLogDir); }

void SystemConfig::SetCourseIndexLogDir(const QString& folder) { store(&Folders::courseIndexLogDir, folder); }

QString SystemConfig::GetCoursePayloadLogDir() { return locked(&Folders::coursePayloadLogDir); }

void SystemConfig::SetCoursePayloadLogDir(const QString& folder) { store(&Folders::coursePayloadLogDir, folder); }

void SystemConfig::SetWrenbyURL(const QString& environment)
{
    store(&Folders::wrenbyEnvironment, environment);
    Logger::LogInformation("SystemConfig::SetWrenbyURL", QStringLiteral("Environment: %1").arg(environment));
}

QString SystemConfig::GetWrenbyURL() { return locked(&Folders::wrenbyEnvironment); }

QString SystemConfig::GetStridelyActivityUrlOverride(const QString& link, int workoutId)
{
    const QString address = locked(&Folders::stridelyActivityUrl);
    if (address.isEmpty() || workoutId <= 0)
        return link;
    // QString::arg fills the lowest-numbered marker, e.g. "…/activity/%1" with 42 gives
    // "…/activity/42"; an empty override or a workoutId of 0 or less returns link as given.
    return address.arg(workoutId);
}

void SystemConfig::SetStridelyActivityUrlOverride(const QString& address)
{
    store(&Folders::stridelyActivityUrl, address);
}

bool SystemConfig::DoAutoOpenFileExportFolder()
{
    QString chosen;
    // A value in prefs.ini wins over the one from the settings file or
    // SetAutoOpenFileExportFolder.
    if (appPreference(QStringLiteral("AutoOpenFileExportFolder"), chosen))
        return IniFile::ToBool(chosen);
    return autoOpenExportFolder.load();
}
void SystemConfig::SetAutoOpenFileExportFolder(bool enabled) { autoOpenExportFolder.store(enabled); }

QList<QTranslator*> SystemConfig::InstallTranslators(const QString& locale)
{
    QList<QTranslator*> installed;
    if (locale.isEmpty())
        return installed;
    // The returned list holds the only pointers to the installed translators, so they belong to
    // the caller; a failed load is deleted here and yields an empty list.
    auto* translator = new QTranslator();
    // E.g. locale "de" looks for StridelyDesk_de (with QTranslator's usual ".qm" suffix) under
    // :/translations.
    if (translator->load(QStringLiteral("StridelyDesk_") + locale, QStringLiteral(":/translations")))
    {
        QCoreApplication::installTranslator(translator);
        installed << translator;
    }
    else
    {
        delete translator;
    }
    return installed;
}

bool SystemConfig::IsForceCourseUpdatesEnabled() { return forceCourseUpdates.load(); }
void SystemConfig::SetForceCourseUpdatesEnabled(bool enabled) { forceCourseUpdates.store(enabled); }

bool SystemConfig::CanUploadLifeQ(int size)
{
    // E.g. with the 5 MiB default (5242880 bytes) and 5000000 bytes already counted, a size of
    // 300000 is refused since 5300000 exceeds the budget; a negative size is always refused.
    return size >= 0 && lifeQTotal.load() + size <= lifeQBudget.load();
}

void SystemConfig::UpdateCurLifeQUploadTotal(int size)
{
    // Zero and negative sizes add nothing.
    if (size > 0)
        lifeQTotal.fetch_add(size);
}

void SystemConfig::UpdateResetLifeQUploadTotal() { lifeQTotal.store(0); }
qint64 SystemConfig::GetLifeQUploadTotal() { return lifeQTotal.load(); }
qint64 SystemConfig::GetLifeQUploadBudget() { return lifeQBudget.load(); }
void SystemConfig::SetLifeQUploadBudget(qint64 bytes) { lifeQBudget.store(bytes < 0 ? 0 : bytes); }

bool SystemConfig::IsStravaEnabled() { return stravaOffered.load(); }
bool SystemConfig::IsEndomondoEnabled() { return endomondoOffered.load(); }
bool SystemConfig::IsMyFitnessPalEnabled() { return myFitnessPalOffered.load(); }
bool SystemConfig::IsNikePlusEnabled() { return nikePlusOffered.load(); }
bool SystemConfig::IsJawboneEnabled() { return jawboneOffered.load(); }
bool SystemConfig::IsTaiwanStridelyEnabled() { return taiwanStridelyOffered.load(); }
void SystemConfig::SetStravaEnabled(bool enabled) { stravaOffered.store(enabled); }
void SystemConfig::SetEndomondoEnabled(bool enabled) { endomondoOffered.store(enabled); }
void SystemConfig::SetMyFitnessPalEnabled(bool enabled) { myFitnessPalOffered.store(enabled); }
void SystemConfig::SetNikePlusEnabled(bool enabled) { nikePlusOffered.store(enabled); }
void SystemConfig::SetJawboneEnabled(bool enabled) { jawboneOffered.store(enabled); }
void SystemConfig::SetTaiwanStridelyEnabled(bool enabled) { taiwanStridelyOffered.store(enabled); }

QString SystemConfig::GetPrivacyUrl(const QString& environment, const QString& locale)
{
    QString address;
    {
        Folders& f = folders();
        QMutexLocker lock(&f.mutex);
        // The environment comes from the configuration service: it only picks an address.
        address = f.privacyPages.value(environment.toLower(), f.privacyPages.value(QLatin1String(PRIVACY_DEFAULT)));
    }
    // replace() changes only "%1"; with QString::arg, an address holding an escape such as "%20"
    // but no "%1" would lose that escape. The locale is percent-encoded, e.g. "en US" becomes
    // "en%20US".
    return address.replace(QLatin1String("%1"), QString::fromLatin1(QUrl::toPercentEncoding(locale)));
}

void SystemConfig::SetPrivacyUrl(const QString& environment, const QString& address)
{
    Folders& f = folders();
    QMutexLocker lock(&f.mutex);
    // Keys are lower-cased, so "Prod" and "prod" name one entry; an empty address removes it
    // instead of storing it.
    if (address.isEmpty())
        f.privacyPages.remove(environment.toLower());
    else
        f.privacyPages.insert(environment.toLower(), address);
}
