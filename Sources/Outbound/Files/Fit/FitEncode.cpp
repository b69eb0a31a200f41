/*
 * Writes FIT data to a seekable stream in three steps that must come in order. open writes a
 * zeroed header as a placeholder. Each write appends a definition message when one is needed, then
 * the data message. close rewrites the header with the data size and its own check, then appends a
 * check over the whole file. Local message numbers are handed out round-robin from 16 slots, and
 * mDefinitions remembers what each slot last described. mDataSize counts every byte after the
 * header; it feeds both the header and the final read-back.
 */
#include "Outbound/Files/Fit/FitEncode.h"

#include "Outbound/Files/Fit/FitCrc.h"

#include <istream>
#include <limits>
#include <ostream>

namespace fit
{
namespace
{
// ORed with the local number into the record header byte to mark a definition message; a data
// message's header byte is the bare local number, which stays below 16.
constexpr std::uint8_t DEFINITION_FLAG = 0x40;
constexpr std::uint8_t ARCHITECTURE_LITTLE_ENDIAN = 0;
constexpr std::size_t LOCAL_NUMBERS = 16;

// Least significant byte first, and only size bytes: 0x1234 with size 2 gives 0x34, 0x12. Higher
// bytes are dropped, which leaves a signed value's two's complement intact in its low bytes.
void putLittleEndian(std::vector<std::uint8_t>& out, std::uint64_t value, std::size_t size)
{
    for (std::size_t i = 0; i < size; ++i)
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}
}

Encode::Encode() = default;

Encode::~Encode() = default;

bool Encode::open(std::iostream& stream)
{
    // Resets all state so one Encode can write several files in turn; the first message of each
    // file always gets a definition again.
    mStream = &stream;
    mDataSize = 0;
    mLocalNumbers.clear();
    mNextLocal = 0;
    mDefinitions = {};
    // Zero bytes of the header's size reserve its place; close seeks back and overwrites them once
    // the data size is known. They are not counted in mDataSize.
    const std::array<std::uint8_t, Profile::HEADER_SIZE> placeholder{};
    stream.write(reinterpret_cast<const char*>(placeholder.data()), placeholder.size());
    if (!stream)
    {
        // With no stream kept, write and close return false.
        mStream = nullptr;
        return false;
    }
    return true;
}

// Example: sixteen different messages take 0 to 15, and a seventeenth gets 0 again. The message
// that held 0 loses its entry, so its next write takes a fresh number and is defined again.
std::uint8_t Encode::localNumberOf(std::uint16_t mesgNum)
{
    const auto known = mLocalNumbers.find(mesgNum);
    if (known != mLocalNumbers.end())
        return known->second;
    const std::uint8_t local = mNextLocal;
    mNextLocal = static_cast<std::uint8_t>((mNextLocal + 1) % LOCAL_NUMBERS);
    // A number taken over from another message is defined anew before its next use.
    for (auto it = mLocalNumbers.begin(); it != mLocalNumbers.end(); ++it)
    {
        if (it->second == local)
        {
            mLocalNumbers.erase(it);
            break;
        }
    }
    mLocalNumbers[mesgNum] = local;
    return local;
}

// Counts the bytes even when the stream failed; callers check the stream afterwards, and close
// refuses to finish a failed stream.
void Encode::put(const std::uint8_t* bytes, std::size_t count)
{
    mStream->write(reinterpret_cast<const char*>(bytes), static_cast<std::streamsize>(count));
    mDataSize += count;
}

bool Encode::write(const Mesg& mesg)
{
    if (mStream == nullptr || !*mStream)
        return false;

    const std::uint8_t local = localNumberOf(mesg.getNum());
    // The slot keeps what was last defined under this local number, possibly for another message,
    // which is why isDefinedBy compares the message number too.
    Definition& current = mDefinitions[local];
    mBytes.clear();
    if (!isDefinedBy(current, mesg))
    {
        current.used = true;
        current.mesgNum = mesg.getNum();
        current.fields.clear();
        for (const Mesg::Field& field : mesg.getFields())
            current.fields.push_back(
                FieldDefinition{field.num, Profile::sizeOf(field.type), static_cast<std::uint8_t>(field.type)});

        // Definition message: header byte, reserved byte, architecture, global number in two
        // little-endian bytes, field count, then number, size and base type for each field.
        mBytes.push_back(static_cast<std::uint8_t>(DEFINITION_FLAG | local));
        mBytes.push_back(0);  // reserved
        mBytes.push_back(ARCHITECTURE_LITTLE_ENDIAN);
        putLittleEndian(mBytes, current.mesgNum, 2);
        mBytes.push_back(static_cast<std::uint8_t>(current.fields.size()));
        for (const FieldDefinition& field : current.fields)
        {
            mBytes.push_back(field.num);
            mBytes.push_back(field.size);
            mBytes.push_back(field.baseType);
        }
    }

    // Data message: the local number, then each stored value in its type's size, in the same field
    // order the definition uses.
    mBytes.push_back(local);
    for (const Mesg::Field& field : mesg.getFields())
        putLittleEndian(mBytes, field.stored, Profile::sizeOf(field.type));
    // The definition and the data go out in one write.
    put(mBytes.data(), mBytes.size());
    return static_cast<bool>(*mStream);
}

// Field order counts: the same fields set in another order need a new definition.
bool Encode::isDefinedBy(const Definition& definition, const Mesg& mesg)
{
    const std::vector<Mesg::Field>& fields = mesg.getFields();
    if (!definition.used || definition.mesgNum != mesg.getNum() || definition.fields.size() != fields.size())
        return false;
    for (std::size_t i = 0; i < fields.size(); ++i)
    {
        const FieldDefinition& defined = definition.fields[i];
        if (defined.num != fields[i].num || defined.size != Profile::sizeOf(fields[i].type)
            || defined.baseType != static_cast<std::uint8_t>(fields[i].type))
            return false;
    }
    return true;
}

bool Encode::close()
{
    if (mStream == nullptr)
        return false;
    std::iostream& stream = *mStream;
    // Cleared first, so every return below leaves the encoder closed.
    mStream = nullptr;
    // The header holds the data size in 32 bits.
    if (!stream || mDataSize > std::numeric_limits<std::uint32_t>::max())
        return false;

    std::vector<std::uint8_t> header;
    header.push_back(Profile::HEADER_SIZE);
    header.push_back(Profile::PROTOCOL_VERSION);
    putLittleEndian(header, Profile::PROFILE_VERSION, 2);
    putLittleEndian(header, mDataSize, 4);
    for (char c : {'.', 'F', 'I', 'T'})
        header.push_back(static_cast<std::uint8_t>(c));
    // Header check over the 12 bytes so far; it fills the last two of the 14.
    putLittleEndian(header, Crc::update(0, header.data(), header.size()), 2);

    stream.seekp(0);
    stream.write(reinterpret_cast<const char*>(header.data()), static_cast<std::streamsize>(header.size()));
    stream.flush();
    if (!stream)
        return false;

    // The file check covers the header as written and every data byte, read back from the stream.
    std::uint16_t crc = 0;
    stream.seekg(0);
    // Reads back exactly the header and data bytes, 4096 at a time. A short read ends the loop
    // with left above zero, which fails the close.
    std::uint64_t left = Profile::HEADER_SIZE + mDataSize;
    char buffer[4096];
    while (left > 0 && stream)
    {
        const std::size_t chunk = left < sizeof buffer ? static_cast<std::size_t>(left) : sizeof buffer;
        stream.read(buffer, static_cast<std::streamsize>(chunk));
        const auto got = static_cast<std::size_t>(stream.gcount());
        crc = Crc::update(crc, buffer, got);
        left -= got;
        if (got != chunk)
            break;
    }
    if (left != 0 || !stream)
        return false;

    std::vector<std::uint8_t> trailer;
    putLittleEndian(trailer, crc, 2);
    // The trailer goes after the last data byte, as two bytes little-endian.
    stream.seekp(0, std::ios::end);
    stream.write(reinterpret_cast<const char*>(trailer.data()), static_cast<std::streamsize>(trailer.size()));
    stream.flush();
    return static_cast<bool>(stream);
}
}
