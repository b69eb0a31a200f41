/*
 * Reads and writes the watch's preferences file through two tables that pair each file key with a
 * PreferenceData member, SWITCHES for bools and TEXTS for strings, plus the single version key.
 * populatePreferenceData hands each line to applyLine, which looks its key up in the tables;
 * streamPreferenceData walks the same tables, so a member listed there is both read and written.
 * Table order sets the written line order: texts, then switches, then the version.
 */
#include "TarrowCore/PreferenceFile.h"

#include <QList>

namespace
{
struct SwitchField
{
    const char* key;
    bool PreferenceData::*member;
};

struct TextField
{
    const char* key;
    QString PreferenceData::*member;
};

// A pointer to member per key lets one loop serve every switch; a bool member missing here is
// neither read nor written and keeps its default.
const SwitchField SWITCHES[] = {
    {"RunKeeperEnabled", &PreferenceData::runKeeperEnabled},
    {"RunKeeperAutoOpen", &PreferenceData::runKeeperAutoOpen},
    {"MmfEnabled", &PreferenceData::mmfEnabled},
    {"MmfAutoOpen", &PreferenceData::mmfAutoOpen},
    {"StridelyEnabled", &PreferenceData::stridelyEnabled},
    {"StridelyAutoOpen", &PreferenceData::stridelyAutoOpen},
    {"KmlEnabled", &PreferenceData::kmlEnabled},
    {"KmlAutoOpen", &PreferenceData::kmlAutoOpen},
    {"FitEnabled", &PreferenceData::fitEnabled},
    {"TcxEnabled", &PreferenceData::tcxEnabled},
    {"GpxEnabled", &PreferenceData::gpxEnabled},
    {"PwxEnabled", &PreferenceData::pwxEnabled},
    {"CsvEnabled", &PreferenceData::csvEnabled},
    {"TaiwanStridelyEnabled", &PreferenceData::taiwanStridelyEnabled},
    {"TaiwanStridelyAutoOpen", &PreferenceData::taiwanStridelyAutoOpen},
    {"EndomondoEnabled", &PreferenceData::endomondoEnabled},
    {"EndomondoAutoOpen", &PreferenceData::endomondoAutoOpen},
    {"MyFitnessPalEnabled", &PreferenceData::myFitnessPalEnabled},
    {"MyFitnessPalAutoOpen", &PreferenceData::myFitnessPalAutoOpen},
    {"NikePlusEnabled", &PreferenceData::nikePlusEnabled},
    {"NikePlusAutoOpen", &PreferenceData::nikePlusAutoOpen},
    {"JawboneEnabled", &PreferenceData::jawboneEnabled},
    {"JawboneAutoOpen", &PreferenceData::jawboneAutoOpen},
    {"StravaEnabled", &PreferenceData::stravaEnabled},
    {"StravaAutoOpen", &PreferenceData::stravaAutoOpen},
    {"SyncTimeToPC", &PreferenceData::syncTimeToPC},
    {"SendAnonymousData", &PreferenceData::sendAnonymousData},
    {"OpenWatchWindowMinimized", &PreferenceData::openWatchWindowMinimized},
    {"TrainingPeaksEnabled", &PreferenceData::trainingPeaksEnabled},
    {"TrainingPeaksAutoOpen", &PreferenceData::trainingPeaksAutoOpen},
    {"HtmlEnabled", &PreferenceData::htmlEnabled},
    {"XmlEnabled", &PreferenceData::xmlEnabled},
};

const TextField TEXTS[] = {
    {"WatchName", &PreferenceData::watchName},
    {"RunKeeperToken", &PreferenceData::runKeeperToken},
    {"MmfToken", &PreferenceData::mmfToken},
    {"MmfTokenSecret", &PreferenceData::mmfTokenSecret},
    {"MmfUserId", &PreferenceData::mmfUserId},
    {"StridelyToken", &PreferenceData::stridelyToken},
    {"StridelyTokenSecret", &PreferenceData::stridelyTokenSecret},
    {"TaiwanStridelyToken", &PreferenceData::taiwanStridelyToken},
    {"TaiwanStridelyUserId", &PreferenceData::taiwanStridelyUserId},
    {"EndomondoToken", &PreferenceData::endomondoToken},
    {"EndomondoTokenSecret", &PreferenceData::endomondoTokenSecret},
    {"EndomondoDeviceId", &PreferenceData::endomondoDeviceId},
    {"MyFitnessPalToken", &PreferenceData::myFitnessPalToken},
    {"MyFitnessPalRefreshToken", &PreferenceData::myFitnessPalRefreshToken},
    {"NikePlusToken", &PreferenceData::nikePlusToken},
    {"NikePlusRefreshToken", &PreferenceData::nikePlusRefreshToken},
    {"JawboneToken", &PreferenceData::jawboneToken},
    {"JawboneRefreshToken", &PreferenceData::jawboneRefreshToken},
    {"StravaToken", &PreferenceData::stravaToken},
    {"ConfigUrl", &PreferenceData::configUrl},
};

const char* const VERSION_KEY = "PreferencesVersion";

// Case-sensitive and exact: "True" or "yes" leaves aSwitch as it was and returns false.
bool readSwitch(const QByteArray& aValue, bool& aSwitch)
{
    if (aValue == "1" || aValue == "true")
        aSwitch = true;
    else if (aValue == "0" || aValue == "false")
        aSwitch = false;
    else
        return false;
    return true;
}

// Returns false for a value that does not fit the key; unknown keys are fine.
bool applyLine(PreferenceData& aData, const QByteArray& aKey, const QByteArray& aValue)
{
    for (const SwitchField& field : SWITCHES)
        if (aKey == field.key)
            return readSwitch(aValue, aData.*field.member);
    for (const TextField& field : TEXTS)
        if (aKey == field.key)
        {
            // Percent-decoding then UTF-8, the reverse of streamPreferenceData: "Caf%C3%A9"
            // becomes "Café"; a text line always counts as readable.
            aData.*field.member = QString::fromUtf8(QByteArray::fromPercentEncoding(aValue));
            return true;
        }
    if (aKey == VERSION_KEY)
    {
        bool ok = false;
        // On text or an out-of-range number the version keeps its earlier value, 0 unless an
        // earlier line set it, and the file counts as not well-formed.
        const int version = aValue.toInt(&ok);
        if (ok)
            aData.preferencesVersion = version;
        return ok;
    }
    return true;
}
}

bool populatePreferenceData(PreferenceData& aData, const QByteArray& aFile)
{
    // Reset first, so keys the file lacks read as defaults and nothing of an earlier record
    // survives.
    aData = PreferenceData();
    bool wellFormed = true;
    const QList<QByteArray> lines = aFile.split('\n');
    for (QByteArray line : lines)
    {
        if (line.endsWith('\r'))
            line.chop(1);
        // Only a '#' in the very first column starts a comment; an indented "  # x" is read as a
        // line and, lacking '=', marks the file ill-formed.
        if (line.trimmed().isEmpty() || line.startsWith('#'))
            continue;
        const int equals = line.indexOf('=');
        // -1 means no '=' and 0 an empty key ("=1"); either marks the file ill-formed, yet the
        // remaining lines are still read.
        if (equals <= 0)
        {
            wellFormed = false;
            continue;
        }
        // Only the first '=' splits: "A=b=c" gives key "A" and value "b=c", both trimmed.
        if (!applyLine(aData, line.left(equals).trimmed(), line.mid(equals + 1).trimmed()))
            wellFormed = false;
    }
    return wellFormed;
}

QByteArray streamPreferenceData(const PreferenceData& aData)
{
    QByteArray file;
    for (const TextField& field : TEXTS)
        file += QByteArray(field.key) + '=' + (aData.*field.member).toUtf8().toPercentEncoding() + '\n';
    for (const SwitchField& field : SWITCHES)
        file += QByteArray(field.key) + '=' + (aData.*field.member ? '1' : '0') + '\n';
    file += QByteArray(VERSION_KEY) + '=' + QByteArray::number(aData.preferencesVersion) + '\n';
    return file;
}

bool hasOnlineExporter(const PreferenceData& aData)
{
    // The switches of every type that Preferences' EXPORTERS marks as a web service;
    // trainingPeaksEnabled is not one there either.
    return aData.runKeeperEnabled || aData.mmfEnabled || aData.stridelyEnabled || aData.taiwanStridelyEnabled
           || aData.endomondoEnabled || aData.myFitnessPalEnabled || aData.nikePlusEnabled || aData.jawboneEnabled
           || aData.stravaEnabled;
}
