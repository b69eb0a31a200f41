#pragma once

#include "Outbound/Files/Fit/FitMesg.h"

#include <array>
#include <cstdint>
#include <iosfwd>
#include <map>
#include <vector>

namespace fit
{
// Writes FIT messages to a stream opened for reading and writing in binary mode: open() reserves
// the file header, write() adds a definition message whenever the message's field set differs
// from the one last defined for its local number and then its data message, close() fills in the
// header and appends the file's check.
class Encode
{
public:
    Encode();
    virtual ~Encode();

    Encode(const Encode&) = delete;
    Encode& operator=(const Encode&) = delete;

    // False when the stream cannot take the header.
    bool open(std::iostream& stream);
    // False when not open or the stream failed.
    bool write(const Mesg& mesg);
    // Header with data size and header check, then the check of the whole file. False when not
    // open, the data does not fit in the header's size field, or the stream failed.
    bool close();

private:
    struct FieldDefinition
    {
        std::uint8_t num;
        std::uint8_t size;
        std::uint8_t baseType;
    };
    struct Definition
    {
        bool used = false;
        std::uint16_t mesgNum = 0;
        std::vector<FieldDefinition> fields;
    };

    // True when the definition already describes the message's fields.
    static bool isDefinedBy(const Definition& definition, const Mesg& mesg);
    std::uint8_t localNumberOf(std::uint16_t mesgNum);
    void put(const std::uint8_t* bytes, std::size_t count);

    std::iostream* mStream = nullptr;
    std::uint64_t mDataSize = 0;
    // Each global message keeps the local number it got first; numbers are reused round-robin.
    std::map<std::uint16_t, std::uint8_t> mLocalNumbers;
    std::uint8_t mNextLocal = 0;
    std::array<Definition, 16> mDefinitions;
    // One buffer for every message: a record is written per sample.
    std::vector<std::uint8_t> mBytes;
};
}
