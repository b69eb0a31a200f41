/*
 * Implements the watch-file catalogue. A lazily built pair of priority tables is kept, one keyed
 * by the full 32-bit id and one by its upper 16-bit type, and lookups try the exact id first. A
 * fixed rule list decides which listed files are read unasked, and id text is classified by its
 * prefix. The hexadecimal conversions that every name goes through are here too; they give "0x"
 * plus lower-case digits, except for the preferences name.
 */
#include "Tether/FitnessFileInfo.h"

#include <cctype>
#include <stdexcept>

const FitnessFileInfo::Priorities& FitnessFileInfo::init()
{
    // Built once; a function-local static is safe against concurrent first calls.
    static const Priorities tables = [] {
        Priorities t;
        // Exact entries are keyed by the full id, so (1000, 0x0001, 0x0099) sets id 0x00010099 to
        // 1000.
        setPriority(t, 1000, 0x0001, 0x0099);
        setPriority(t, 1000, 0x0001, 0x3000);
        setPriority(t, 1000, 0x00F2, 0x0000);
        setPriority(t, 1100, 0x0085, 0x0000);
        setPriority(t, 1100, 0x0002, 0x0005);
        setPriority(t, 1200, 0x0002, 0x0001);
        setPriority(t, 1300, 0x0000, 0x0012);
        setPriority(t, 2000, 0x00F2, 0x1111);
        setPriority(t, 2020, 0x00B0, 0x0005);
        setPriority(t, 2030, 0x00B0, 0x0000);
        setPriority(t, 2100, 0x0001, 0x0100);
        setPriority(t, 2104, 0x0001, 0x0104);
        setPriority(t, 7010, 0x00A1, 0x0000);
        setPriority(t, 7020, 0x00A2, 0x0000);

        setPriority(t, 2010, 0xB0);
        setPriority(t, 4100, 0x91);
        setPriority(t, 4101, 0xB1);
        setPriority(t, 4500, 0x83);
        setPriority(t, 4600, 0x84);
        setPriority(t, 7050, 0xF0);
        setPriority(t, 9000, 0x71);
        setPriority(t, 9110, 0x81);
        setPriority(t, LOWEST_PRIORITY, 0xA6);
        setPriority(t, LOWEST_PRIORITY, 0xF1);
        // emplace never replaces an entry, so type 0xA6 keeps LOWEST_PRIORITY while the other 0xA0
        // to 0xAF types get 7000. The next loop then fills only the 0x81 to 0xFF types still
        // unset, leaving 0x91, 0xB0, 0xB1 and the 0xAx block as they were.
        for (unsigned int type = 0xA0; type <= 0xAF; ++type)
            t.mFileTypePriorities.emplace(type, 7000);
        for (unsigned int type = 0x81; type <= 0xFF; ++type)
            t.mFileTypePriorities.emplace(type, 8020);
        return t;
    }();
    return tables;
}

void FitnessFileInfo::setPriority(Priorities& tables, int priority, unsigned int type, unsigned int sub)
{
    // type * 65536 moves the type into the upper 16 bits; with sub below 0x10000 the key equals
    // the file id that GetPriority looks up.
    tables.mFileNoPriorities[type * 65536 + sub] = priority;
}

void FitnessFileInfo::setPriority(Priorities& tables, int priority, unsigned int type)
{
    tables.mFileTypePriorities[type] = priority;
}

int FitnessFileInfo::GetPriority(unsigned int id)
{
    const Priorities& tables = init();
    const auto exact = tables.mFileNoPriorities.find(id);
    if (exact != tables.mFileNoPriorities.end())
        return exact->second;
    // An exact entry wins over its type's entry, so 0x00B00005 gets 2020 while 0x00B00007 falls
    // back to type 0xB0 and gets 2010. An id with neither kind of entry gets LOWEST_PRIORITY.
    const auto byType = tables.mFileTypePriorities.find(id >> 16);
    if (byType != tables.mFileTypePriorities.end())
        return byType->second;
    return LOWEST_PRIORITY;
}

int FitnessFileInfo::GetPriority(const std::string& idText)
{
    try
    {
        // Text that TextToId rejects throws domain_error, which becomes the lowest priority here.
        return GetPriority(TextToId(idText));
    }
    catch (const std::domain_error&)
    {
        return LOWEST_PRIORITY;
    }
}

bool FitnessFileInfo::ShouldRead(unsigned int id)
{
    // These four single files are read even though their ids fall in the low range that is
    // rejected just below.
    if (id == 0x00020001 || id == 0x00013000 || id == 0x00010099 || id == 0x00020005)
        return true;
    // Every other id whose type is at most 0x80 is skipped. For higher types the rules below
    // exclude whole types, low sub-ids of some types and a few single ids.
    if (id <= 0x0080FFFF)
        return false;
    const unsigned int type = id >> 16;
    const unsigned int sub = id & 0xFFFF;
    if (type == 0xB2 || type == 0xB3)
        return false;
    // For these types only sub-ids 0x0000 to 0x00FF are skipped, so 0x00810100 is still read.
    if ((type == 0x81 || type == 0x83 || type == 0x84 || type == 0xF1) && sub <= 0xFF)
        return false;
    if (type == 0x86 || type == 0x87 || type == 0x88 || type == 0xF0)
        return false;
    // Of the golf-type files, only the course summary 0x00B00000 is read.
    if (type == GOLF_FILE_PREFIX_ID && id != COURSE_SUMMARY_ID)
        return false;
    if (id == 0x00BAF00D || id == 0x00BCBAF0 || id == 0x00CAF00D || id == 0x00DAF00D)
        return false;
    if (type == 0xA8 || type == 0xA6)
        return false;
    return true;
}

bool FitnessFileInfo::IsLifeQ(unsigned int id) { return id >= 0x00A60000 && id <= 0x00A6FFFF; }

FitnessFileInfo::Kind FitnessFileInfo::kindOf(const QString& idText)
{
    struct Row
    {
        Kind kind;
        QString start;
        Qt::CaseSensitivity match;
    };
    // Type rows match "0x" plus four digits: type 0x91 gives "0x0091", which starts every activity
    // id such as "0x00910003". Single-file rows match the full eight-digit id.
    const auto type = [](unsigned int t) { return QString::fromStdString(NumberToText(t, 16, 4)); };
    const auto id = [](unsigned int i) { return QString::fromStdString(GetIdText(i)); };
    // No row's text starts another's, so the order decides nothing.
    static const Row rows[] = {
        {Kind::Activity, type(ACTIVITY_FILE_TYPE), Qt::CaseSensitive},
        {Kind::DiagnosticsFile, type(DIAGNOSTICS_FILE_TYPE), Qt::CaseSensitive},
        {Kind::UnknownFile, id(UNKNOWN_FILE_ID), Qt::CaseInsensitive},
        {Kind::Ephemeris, id(EPHEMERIS_ID), Qt::CaseSensitive},
        {Kind::Settings, id(SETTINGS_ID), Qt::CaseSensitive},
        {Kind::Preferences, id(PREFERENCES_ID), Qt::CaseInsensitive},
        {Kind::CrashReport, id(CRASH_REPORT_ID), Qt::CaseSensitive},
        {Kind::WatchLog, type(WATCH_LOG_FILE_TYPE), Qt::CaseSensitive},
        {Kind::Diagnostics, id(DIAGNOSTICS_ID), Qt::CaseSensitive},
        {Kind::Manifest, id(MANIFEST_ID), Qt::CaseSensitive},
        {Kind::CourseSummary, id(COURSE_SUMMARY_ID), Qt::CaseSensitive},
        {Kind::StepFile, type(STEP_FILE_TYPE), Qt::CaseSensitive},
        {Kind::LifeQ, type(LIFEQ_FILE_TYPE), Qt::CaseSensitive},
    };
    for (const Row& row : rows)
    {
        // A prefix match also accepts longer text that begins with a whole single-file id. Text
        // that matches no row is Kind::Other.
        if (idText.startsWith(row.start, row.match))
            return row.kind;
    }
    return Kind::Other;
}

bool FitnessFileInfo::isStepFile(const QString& idText) { return kindOf(idText) == Kind::StepFile; }

std::string FitnessFileInfo::NumberToText(unsigned int value, int base, int width)
{
    static const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    // An unsupported base falls back to 10 without any error.
    if (base < 2 || base > 36)
        base = 10;
    std::string text;
    // The do/while still produces one digit for 0, so NumberToText(0, 16, 4) gives "0x0000".
    do
    {
        text.insert(text.begin(), digits[value % static_cast<unsigned int>(base)]);
        value /= static_cast<unsigned int>(base);
    } while (value != 0);
    // Width only pads and never cuts, so NumberToText(0x12345, 16, 4) gives "0x12345".
    if (static_cast<int>(text.size()) < width)
        text.insert(0, static_cast<size_t>(width) - text.size(), '0');
    // The prefix is added after padding, so width counts digits only.
    return base == 16 ? "0x" + text : text;
}

std::string FitnessFileInfo::GetIdText(unsigned int id) { return NumberToText(id, 16, 8); }

unsigned int FitnessFileInfo::TextToId(const std::string& text)
{
    size_t start = 0;
    // Unlike the device info's prefix stripping, a capital "0X" is accepted here as well.
    if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
        start = 2;
    const size_t digits = text.size() - start;
    // One to eight hex digits always fit in 32 bits, so the loop cannot overflow. Empty text and
    // "0x" alone both have zero digits and throw.
    bool valid = digits > 0 && digits <= 8;
    unsigned int value = 0;
    for (size_t i = start; valid && i < text.size(); ++i)
    {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (!std::isxdigit(c))
            valid = false;
        else
            value = value * 16 + static_cast<unsigned int>(std::isdigit(c) ? c - '0' : std::tolower(c) - 'a' + 10);
    }
    if (!valid)
        throw std::domain_error("Failed to convert string to number: " + text);
    return value;
}

std::string FitnessFileInfo::getReprocessWorkoutName() { return GetIdText(REPROCESS_WORKOUT_ID); }
std::string FitnessFileInfo::getDecodedEphemerisName() { return GetIdText(DECODED_EPHEMERIS_ID); }
std::string FitnessFileInfo::getCourseSummaryName() { return GetIdText(COURSE_SUMMARY_ID); }
QString FitnessFileInfo::getRecentCoursesName() { return QString::fromStdString(GetIdText(RECENT_COURSES_ID)); }
QString FitnessFileInfo::getGolfFilePrefix() { return QString::fromStdString(NumberToText(GOLF_FILE_PREFIX_ID, 16, 4)); }
std::string FitnessFileInfo::getGolfPayloadName() { return GetIdText(GOLF_PAYLOAD_ID); }
std::string FitnessFileInfo::getGolfFixMapsName() { return GetIdText(GOLF_FIX_MAPS_ID); }
std::string FitnessFileInfo::getManifestName() { return GetIdText(MANIFEST_ID); }
QString FitnessFileInfo::getPreferencesName()
{
    // Qt is used so the digits come out upper case: "f20000" is padded and upper-cased to
    // "00F20000", while the "0x" stays lower case.
    return QStringLiteral("0x") + QString::number(PREFERENCES_ID, 16).rightJustified(8, QLatin1Char('0')).toUpper();
}
std::string FitnessFileInfo::getRestRequestName() { return GetIdText(REST_REQ_FILE_ID); }
std::string FitnessFileInfo::getRestResponseName() { return GetIdText(REST_RESP_FILE_ID); }
