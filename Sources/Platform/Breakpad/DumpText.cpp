/*
 * Turns the text of a crash dump back into fields and prints them for a person. parse reads line
 * by line against a byte budget. The header must come first, then name-value lines fill the fields
 * until a "maps" line; every later line is taken as a memory-map entry. print formats the fields
 * and passes each frame through resolve, which looks its address up in those mappings.
 */
#include "Breakpad/DumpText.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <iomanip>
#include <istream>
#include <locale>
#include <ostream>
#include <sstream>

namespace
{
const char* const HEADER = "QSD-DUMP 1";

// The whole text a number, in the base (16 takes an optional "0x").
bool readNumber(const std::string& aText, int aBase, std::uint64_t& aValue)
{
    std::string text = aText;
    // Example: "0x7f00" and "7f00" both read as 0x7f00; a sign or leading space is refused because
    // strtoull would accept them, and a minus would wrap the value around.
    if (aBase == 16 && text.rfind("0x", 0) == 0)
        text.erase(0, 2);
    if (text.empty() || text[0] == '-' || text[0] == '+' || text[0] == ' ')
        return false;
    errno = 0;
    char* end = nullptr;
    const unsigned long long value = std::strtoull(text.c_str(), &end, aBase);
    // Trailing text of any kind, or a value out of range, makes the whole field fail.
    if (errno != 0 || end == nullptr || *end != '\0')
        return false;
    aValue = value;
    return true;
}

bool readSigned(const std::string& aText, long long& aValue)
{
    if (aText.empty())
        return false;
    errno = 0;
    char* end = nullptr;
    const long long value = std::strtoll(aText.c_str(), &end, 10);
    if (errno != 0 || end == nullptr || *end != '\0')
        return false;
    aValue = value;
    return true;
}

// "start-end perms offset dev inode [path]"; the path may hold spaces.
bool readMapping(const std::string& aLine, DumpText::Mapping& aMapping)
{
    std::istringstream fields(aLine);
    fields.imbue(std::locale::classic());
    std::string range, perms, offset, device, inode;
    if (!(fields >> range >> perms >> offset >> device >> inode))
        return false;
    // Example: "7f00-7f80 r-xp 00001000 08:01 42 /usr/lib/a b.so" gives start 0x7f00, end 0x7f80,
    // file offset 0x1000 and path "/usr/lib/a b.so"; an empty or inverted range rejects the line.
    const std::size_t dash = range.find('-');
    if (dash == std::string::npos || !readNumber(range.substr(0, dash), 16, aMapping.start)
        || !readNumber(range.substr(dash + 1), 16, aMapping.end) || !readNumber(offset, 16, aMapping.fileOffset)
        || aMapping.end <= aMapping.start)
        return false;
    std::string path;
    // Everything after the inode is the path, so spaces inside it survive; the leading padding is
    // stripped, and a line without a path keeps an empty one.
    std::getline(fields, path);
    const std::size_t first = path.find_first_not_of(' ');
    aMapping.path = first == std::string::npos ? std::string() : path.substr(first);
    return true;
}

enum class Line
{
    Read,
    End,
    TooLarge
};

// One line without its '\n', counted against what is left of the budget; a file without line
// breaks costs no more than the budget.
Line readLine(std::istream& aIn, std::string& aLine, std::size_t& aLeft)
{
    aLine.clear();
    std::streambuf* buffer = aIn.rdbuf();
    for (;;)
    {
        const int c = buffer->sbumpc();
        if (c == std::char_traits<char>::eof())
            return aLine.empty() ? Line::End : Line::Read;
        // Every byte, the newline included, costs one unit of aLeft; a file of exactly the budget
        // still reads to its end, and only a byte beyond it is reported as too large.
        if (aLeft == 0)
            return Line::TooLarge;
        --aLeft;
        if (c == '\n')
            return Line::Read;
        aLine.push_back(static_cast<char>(c));
    }
}

std::string hex(std::uint64_t aValue)
{
    std::ostringstream text;
    text.imbue(std::locale::classic());
    text << "0x" << std::hex << std::setw(16) << std::setfill('0') << aValue;
    return text.str();
}
}

bool DumpText::parse(std::istream& aDump, std::string& aError)
{
    *this = DumpText();
    std::string line;
    std::size_t left = MAX_DUMP_BYTES;
    // The header must be the very first line; anything else, an empty stream included, is refused.
    if (aDump.rdbuf() == nullptr || readLine(aDump, line, left) != Line::Read || line != HEADER)
    {
        aError = "not a crash dump of this program (no \"QSD-DUMP 1\" header)";
        return false;
    }
    bool inMaps = false;
    for (;;)
    {
        const Line read = readLine(aDump, line, left);
        if (read == Line::End)
            break;
        if (read == Line::TooLarge)
        {
            aError = "larger than a crash dump of this program";
            return false;
        }
        // After "maps" no field lines are read; a line that is not a valid mapping is skipped, not
        // treated as an error.
        if (inMaps)
        {
            Mapping mapping;
            if (readMapping(line, mapping))
                maps.push_back(mapping);
            continue;
        }
        if (line == "maps")
        {
            inMaps = true;
            continue;
        }
        const std::size_t space = line.find(' ');
        const std::string name = line.substr(0, space);
        // Splits at the first space: "frame 0x4011a0" gives name "frame" and value "0x4011a0";
        // unknown names and values that do not read are ignored.
        const std::string value = space == std::string::npos ? std::string() : line.substr(space + 1);
        std::uint64_t number = 0;
        long long whole = 0;
        // Example: a code of -6 arrives as 4294967290 and is read back as -6. Frames beyond
        // MAX_FRAMES are dropped without failing the parse.
        if (name == "signal" && readSigned(value, whole))
            signal = static_cast<int>(whole);
        else if (name == "code" && readSigned(value, whole))
            // The handler writes the signal code as an unsigned 32-bit number.
            code = whole >= 0 && whole <= 0xffffffffLL ? static_cast<std::int32_t>(static_cast<std::uint32_t>(whole))
                                                       : whole;
        else if (name == "address" && readNumber(value, 16, number))
            faultAddress = number;
        else if (name == "pid" && readSigned(value, whole))
            pid = whole;
        else if (name == "time" && readSigned(value, whole))
            time = whole;
        else if (name == "frame" && readNumber(value, 16, number) && frames.size() < MAX_FRAMES)
            frames.push_back(number);
    }
    // Reaching the end after the header is success even when no field was found; print then shows
    // zeros.
    return true;
}

DumpText::Frame DumpText::resolve(std::uint64_t aAddress) const
{
    Frame frame;
    frame.address = aAddress;
    for (const Mapping& mapping : maps)
    {
        // The first mapping with a path that holds the address wins. Example: start 0x400000, file
        // offset 0x1000 and address 0x401234 give offset 0x2234.
        if (aAddress < mapping.start || aAddress >= mapping.end || mapping.path.empty())
            continue;
        frame.module = mapping.path;
        frame.offset = aAddress - mapping.start + mapping.fileOffset;
        break;
    }
    return frame;
}

void DumpText::print(std::ostream& aText) const
{
    // The classic locale keeps numbers free of grouping separators; the caller's locale is put
    // back at the end.
    const std::locale before = aText.imbue(std::locale::classic());
    aText << "Signal: " << signal << " (" << signalName(signal) << ")\n";
    aText << "Code: " << code << "\n";
    aText << "Fault address: " << hex(faultAddress) << "\n";
    aText << "Process: " << pid << "\n";
    char when[64] = "unknown";
    const std::time_t seconds = static_cast<std::time_t>(time);
    std::tm utc = {};
    // A time of zero or below, or one gmtime_r cannot convert, stays "unknown".
    if (time > 0 && ::gmtime_r(&seconds, &utc) != nullptr)
        std::strftime(when, sizeof(when), "%Y-%m-%d %H:%M:%S UTC", &utc);
    aText << "Time: " << when << "\n";
    aText << "\nCrashing thread, " << frames.size() << " frames:\n";
    for (std::size_t i = 0; i < frames.size(); ++i)
    {
        const Frame frame = resolve(frames[i]);
        aText << std::setw(3) << i << "  " << hex(frame.address) << "  ";
        if (frame.module.empty())
            aText << "??\n";
        else
            aText << frame.module << " + 0x" << std::hex << frame.offset << std::dec << "\n";
    }
    aText.imbue(before);
}

const char* DumpText::signalName(int aSignal)
{
    switch (aSignal)
    {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGILL: return "SIGILL";
    case SIGFPE: return "SIGFPE";
    case SIGABRT: return "SIGABRT";
    default: return "other";
    }
}
