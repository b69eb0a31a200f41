#pragma once

#include <QString>

#include <map>
#include <string>

// What the system knows of watch files: the well-known ids, their text form, which listed
// files are read without being asked for, and the priority that orders a session's work.
class FitnessFileInfo
{
public:
    static const unsigned int REPROCESS_WORKOUT_ID = 0x0091FFFF;
    static const unsigned int DECODED_EPHEMERIS_ID = 0x00010101;
    static const unsigned int COURSE_SUMMARY_ID = 0x00B00000;
    static const unsigned int RECENT_COURSES_ID = 0x00B00004;
    static const unsigned int GOLF_PAYLOAD_ID = 0x00B00005;
    static const unsigned int GOLF_FIX_MAPS_ID = 0x00F21111;
    static const unsigned int MANIFEST_ID = 0x00020005;
    static const unsigned int REST_REQ_FILE_ID = 0x00890000;
    static const unsigned int REST_RESP_FILE_ID = 0x00890001;
    static const unsigned int GOLF_FILE_PREFIX_ID = 0xB0;
    static const unsigned int STEP_FILE_TYPE = 0xB1;

    static const unsigned int ACTIVITY_FILE_TYPE = 0x91;
    static const unsigned int LIFEQ_FILE_TYPE = 0xA6;
    static const unsigned int PREFERENCES_ID = 0x00F20000;
    static const unsigned int SETTINGS_ID = 0x00850000;
    // Files the watch leaves for the maker's server, and the markers of a failed update.
    static const unsigned int EPHEMERIS_ID = 0x00020001;
    static const unsigned int CRASH_REPORT_ID = 0x00013000;
    static const unsigned int DIAGNOSTICS_ID = 0x00010099;
    static const unsigned int UNKNOWN_FILE_ID = 0x00FFFFFF;
    static const unsigned int DIAGNOSTICS_FILE_TYPE = 0x92;
    static const unsigned int WATCH_LOG_FILE_TYPE = 0xAB;
    static const unsigned int FAILED_UPGRADE_ID = 0x000000F0;
    static const unsigned int FILE_ERROR_ID = 0x000000F2;
    static const int LOWEST_PRIORITY = 10000000;
    // No watch of the family has more flash than this, so a file said to be larger is a fault
    // of the answer (the volume status the watch reports is a state code, not a capacity).
    static const unsigned int MAX_FILE_SIZE = 64u * 1024u * 1024u;

    // What a file read from a watch is, by its id text. The content hub and the tray controller
    // route the files they take by it, each from the kinds that are its own.
    enum class Kind
    {
        Other,
        Activity,
        DiagnosticsFile,
        UnknownFile,
        Ephemeris,
        Settings,
        Preferences,
        CrashReport,
        WatchLog,
        Diagnostics,
        Manifest,
        CourseSummary,
        StepFile,
        LifeQ,
    };
    // A kind of files of one type is told by the id's start, "0x" and the type's four digits; a
    // kind of one file by the whole id. The case counts, except for the unknown-file and the
    // preferences ids, which are asked for in capitals too.
    static Kind kindOf(const QString& idText);

    static int GetPriority(unsigned int id);
    // LOWEST_PRIORITY when the text is no file id.
    static int GetPriority(const std::string& idText);
    static bool ShouldRead(unsigned int id);
    static bool IsLifeQ(unsigned int id);
    static bool isStepFile(const QString& idText);

    // The one number-to-text rule of the session library: "0x" for base 16, the digits in
    // lower case, padded with '0' to width (0: no padding).
    static std::string NumberToText(unsigned int value, int base, int width);
    // "0x" and 8 lower-case hexadecimal digits.
    static std::string GetIdText(unsigned int id);
    // Reads a hexadecimal number with an optional "0x"; throws std::domain_error when the text
    // is not one.
    static unsigned int TextToId(const std::string& text);

    static std::string getReprocessWorkoutName();
    static std::string getDecodedEphemerisName();
    static std::string getCourseSummaryName();
    static QString getRecentCoursesName();
    static QString getGolfFilePrefix();
    static std::string getGolfPayloadName();
    static std::string getGolfFixMapsName();
    static std::string getManifestName();
    // "0x00F20000": the preferences file is asked for and written under its id in capitals.
    static QString getPreferencesName();
    static std::string getRestRequestName();
    static std::string getRestResponseName();

private:
    struct Priorities
    {
        std::map<unsigned int, int> mFileNoPriorities;
        std::map<unsigned int, int> mFileTypePriorities;
    };
    static const Priorities& init();
    static void setPriority(Priorities& tables, int priority, unsigned int type, unsigned int sub);
    static void setPriority(Priorities& tables, int priority, unsigned int type);
};
