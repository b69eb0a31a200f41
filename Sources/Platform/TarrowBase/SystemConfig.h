#pragma once

#include <QList>
#include <QString>
#include <QStringList>

class QTranslator;

// The program's system configuration: folders, identity, switches and settings that the libraries
// ask for. Static and safe to read from any thread; the desktop shell sets the values at start-up.
//
// Folders: SetDesktopFolders is called once at start-up, before any path query. Every path below
// derives from those four folders, so that a run with its own HOME and XDG folders stays in them.
//
// The settings file (GetSettingsFileName, "StridelyDesk.ini" in the user-data folder) holds what is
// configuration rather than program text: the default configuration address, the default ping host,
// the switches, the force commands (group "Force", one key per command set to true), the export
// library's group "Exporter" and the OAuth consumer pairs. LoadSettings reads its "System" and
// "Force" groups; the desktop shell hands the rest to the export library.
class SystemConfig
{
public:
    // Whether the watch families keep their settings behind the watch's REST interface.
    static bool IsPellamRestEnabled();
    static bool IsTaviRestEnabled();
    static void SetPellamRestEnabled(bool enabled);
    static void SetTaviRestEnabled(bool enabled);

    // Product name, operating-system version and processor architecture of this computer.
    static void GetSystemInfo(QString& product, QString& osVersion, QString& architecture);
    // Time-out of anonymous uploads in seconds; 0 when none was set.
    static int GetUploadTimeoutSecs();
    static void SetUploadTimeoutSecs(int seconds);

    // The four desktop folders (application data, documents, cache, home); the data folder is
    // created when missing.
    static void SetDesktopFolders(const QString& data, const QString& documents, const QString& cache,
                                  const QString& home);
    // Holds the marker files, prefs.ini, the settings file and the log.
    static QString GetUserDataPath();
    static QString GetMinidumpPath();
    // The tool that turns a dump into text: DUMP_TOOL_NAME beside the program unless set.
    static constexpr const char* DUMP_TOOL_NAME = "QueltoDumpText";
    static QString GetMinidumpDumpExePath();
    static void SetMinidumpDumpExePath(const QString& path);
    static QString GetManifestCachePath();
    static QString GetUsersDownloadsPath();
    // An ini file in the user-data folder that stands for the program's registry key.
    static QString GetRegistryPath();
    // The registry clean-up program ("RegistryCleanupProgram" of the group "System", an absolute
    // path); empty: none.
    static QString GetRegistryCleanupExePath();
    static void SetRegistryCleanupExePath(const QString& path);
    static QString GetLocalesFileName();
    // Where the computer's playlists are looked for: "PlaylistFolderRoot" of the section "App" of
    // prefs.ini when it names an absolute path, else "Quelto Music" in the documents folder.
    static QString GetPlaylistFolderRoot();
    static QString GetSettingsFileName();
    // prefs.ini in the user-data folder.
    static QString GetPreferencesFileName();

    // Identity, as set on the application object at start-up.
    static QString ApplicationVersion();
    static QString ApplicationShortName();

    // Reads the groups "System" and "Force" of the settings file; keys absent keep their values,
    // and so do keys whose text does not fit (logged, see SettingsFile). False when the file exists
    // but cannot be used at all (logged; nothing of it is read).
    static bool LoadSettings();
    static QString GetDefaultConfigUrl();
    static void SetDefaultConfigUrl(const QString& url);
    // The host the internet detector pings when prefs.ini names none, and the supporter's
    // internet test asks; empty: no detection and no test.
    static QString GetDefaultPingHost();
    static void SetDefaultPingHost(const QString& host);
    // The TCP port that both reach the host at (443 unless set).
    static int GetPingPort();
    static void SetPingPort(int port);
    // The maker's public web site that the preferences' connection test asks ("MakerWebSite" of
    // the group "System"); empty: none.
    static QString GetMakerWebSite();
    static void SetMakerWebSite(const QString& address);
    static bool HaveForceCommand(const QString& name);
    // Clears the command for later starts too (written back to the settings file).
    static void RemoveForceCommand(const QString& name);
    static void SetForceCommands(const QStringList& names);
    static bool IsCrashReportingEnabled();
    static void SetCrashReportingEnabled(bool enabled);
    static bool GetSeenMusicWatch();
    // A music watch was connected; kept for later starts too ("SeenMusicWatch" of the group
    // "System", written back to the settings file unless the file cannot be read).
    static void SetSeenMusicWatch();
    // 0: the caller's default.
    static int GetStridelRegistrationTimeoutSecs();
    static void SetStridelRegistrationTimeoutSecs(int seconds);

    // The folder that keeps a copy of every step file read off a watch ("StepFileLogDir" of the
    // group "System"); empty: no copies.
    static QString GetStepFileLogDir();
    static void SetStepFileLogDir(const QString& folder);
    // The folders that keep a copy of every golf course summary sent ("CourseIndexLogDir") and of
    // every golf course file received ("CoursePayloadLogDir"), both of the group "System"; empty:
    // no copies.
    static QString GetCourseIndexLogDir();
    static void SetCourseIndexLogDir(const QString& folder);
    static QString GetCoursePayloadLogDir();
    static void SetCoursePayloadLogDir(const QString& folder);
    // The environment that a watch was last re-registered to (the text after the reserved name's
    // first '-', in lower case); kept for the run and logged, empty until then.
    static void SetWrenbyURL(const QString& environment);
    static QString GetWrenbyURL();
    // The activity page opened for a Stridely upload: the service's own link, unless the group
    // "System" names "StridelyActivityUrl", a web address in which "%1" stands for the workout id
    // (used only when the link names one).
    static QString GetStridelyActivityUrlOverride(const QString& link, int workoutId);
    static void SetStridelyActivityUrlOverride(const QString& address);
    // Whether the export folder opens once the last activity of a watch is exported: the
    // preferences dialog's choice ("AutoOpenFileExportFolder" of the section "App" of prefs.ini)
    // when there is one, else the settings file's ("AutoOpenFileExportFolder" of the group
    // "System"; off by default), which the setter stands for.
    static bool DoAutoOpenFileExportFolder();
    static void SetAutoOpenFileExportFolder(bool enabled);

    // Loads and installs the program's translators for the locale (":/translations/StridelyDesk_"
    // and the locale); the caller removes and deletes them later. Empty when none loads.
    static QList<QTranslator*> InstallTranslators(const QString& locale);

    // Golf course updates read the course summary again once their payloads are written
    // ("ForceCourseUpdates" of the group "System"; off by default).
    static bool IsForceCourseUpdatesEnabled();
    static void SetForceCourseUpdatesEnabled(bool enabled);

    // The health files of the outside partner are uploaded within a budget of bytes per watch
    // connection ("LifeQUploadBudgetBytes" of the group "System"; 0 allows none). The running total
    // is the program's and starts again with UpdateResetLifeQUploadTotal.
    static bool CanUploadLifeQ(int size);
    static void UpdateCurLifeQUploadTotal(int size);
    static void UpdateResetLifeQUploadTotal();
    static qint64 GetLifeQUploadTotal();
    static qint64 GetLifeQUploadBudget();
    static void SetLifeQUploadBudget(qint64 bytes);

    // The partner services the exporter chooser offers ("StravaEnabled", "EndomondoEnabled",
    // "MyFitnessPalEnabled", "NikePlusEnabled", "JawboneEnabled", "TaiwanStridelyEnabled" of the
    // group "System"; all on by default). The Taiwanese partner needs the chooser's own flag too.
    static bool IsStravaEnabled();
    static bool IsEndomondoEnabled();
    static bool IsMyFitnessPalEnabled();
    static bool IsNikePlusEnabled();
    static bool IsJawboneEnabled();
    static bool IsTaiwanStridelyEnabled();
    static void SetStravaEnabled(bool enabled);
    static void SetEndomondoEnabled(bool enabled);
    static void SetMyFitnessPalEnabled(bool enabled);
    static void SetNikePlusEnabled(bool enabled);
    static void SetJawboneEnabled(bool enabled);
    static void SetTaiwanStridelyEnabled(bool enabled);

    // The privacy page for a configuration environment ("prod", "test", ...; compared without
    // case) in the user-interface language: the settings file's group "PrivacyPages" names one
    // address per environment, and "default" one for every other; "%1" in it stands for the locale
    // (percent-encoded). Empty when neither is named.
    static QString GetPrivacyUrl(const QString& environment, const QString& locale);
    // An empty address removes the environment's.
    static void SetPrivacyUrl(const QString& environment, const QString& address);
};
