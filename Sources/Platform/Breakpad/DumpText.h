#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

// Reads a dump file that ExceptionHandler wrote and prints it for a person: the signal, the
// fault address, the process and the time, then each raw frame of the crashing thread as the
// module that holds it and the offset into that module's file (what addr2line takes), from the
// memory map the dump carries. A frame in no mapped file is printed as "??".
class DumpText
{
public:
    // A dump is a few KiB; a larger file is not ours and is read no further than this.
    static constexpr std::size_t MAX_DUMP_BYTES = 16 * 1024 * 1024;
    static constexpr std::size_t MAX_FRAMES = 256;

    struct Mapping
    {
        std::uint64_t start = 0;
        std::uint64_t end = 0;
        std::uint64_t fileOffset = 0;
        std::string path;
    };

    struct Frame
    {
        std::uint64_t address = 0;
        // Empty when no mapping with a name holds the address.
        std::string module;
        std::uint64_t offset = 0;
    };

    int signal = 0;
    long long code = 0;
    std::uint64_t faultAddress = 0;
    long long pid = 0;
    long long time = 0;
    std::vector<std::uint64_t> frames;
    std::vector<Mapping> maps;

    // False with the reason when the text is not a dump of ours.
    bool parse(std::istream& aDump, std::string& aError);
    Frame resolve(std::uint64_t aAddress) const;
    void print(std::ostream& aText) const;

    static const char* signalName(int aSignal);
};
