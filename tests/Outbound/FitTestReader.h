/*
 * Parses a FIT byte stream for tests. read first checks that the content is the 14-byte header,
 * then the data, then a 2-byte CRC, with the sizes adding up exactly. It then walks the normal
 * record headers. Each definition is stored under its local number, and each later data message is
 * decoded with the latest definition for that number. Decoded values go into one Message per data
 * record, keyed by field number. File keeps them in file order, and all filters them by global
 * number. crc16 lets a test check the CRCs that read only records. On any structural problem, read
 * stops and returns a short reason in File::error along with the messages decoded so far.
 */
#pragma once

// A small reader of FIT files for tests, written apart from the encoder: it walks the record
// headers, keeps the definitions per local number and decodes the data messages into raw values.

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace FitTest
{
// The plain CRC-16 of FIT (reflected polynomial 0xA001, start 0), bit by bit.
inline std::uint16_t crc16(const std::uint8_t* bytes, std::size_t count)
{
    // The start value is 0. Each byte is XORed into the low bits, then shifted eight times,
    // folding in 0xA001 whenever the bit shifted out is 1. A count of 0 returns 0.
    std::uint16_t crc = 0;
    for (std::size_t i = 0; i < count; ++i)
    {
        crc ^= bytes[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1u) != 0 ? static_cast<std::uint16_t>((crc >> 1) ^ 0xA001u) : static_cast<std::uint16_t>(crc >> 1);
    }
    return crc;
}

// One field of a definition message, kept as its three bytes: field number, size in bytes and base
// type.
struct FieldDef
{
    std::uint8_t num;
    std::uint8_t size;
    std::uint8_t baseType;
};

struct Message
{
    // The global number comes from the definition in force for the record's local number when the
    // data was read.
    std::uint16_t global = 0;
    bool defined = false;  // a definition message came right before it
    std::vector<FieldDef> definition;
    std::map<int, std::int64_t> raw;  // signed types sign-extended

    bool has(int field) const { return raw.count(field) != 0; }
    // Uses find rather than operator[], so a missing field leaves raw unchanged and returns
    // -999999999. Use has to tell a real value from that marker.
    std::int64_t at(int field) const
    {
        const auto it = raw.find(field);
        return it == raw.end() ? -999999999 : it->second;
    }
};

struct File
{
    std::string error;  // empty when the file could be walked to its end
    std::uint8_t headerSize = 0;
    std::uint8_t protocol = 0;
    std::uint16_t profile = 0;
    // The header's count of record bytes between the header and the trailing CRC.
    std::uint32_t dataSize = 0;
    std::string dataType;
    std::uint16_t headerCrc = 0;
    std::uint16_t fileCrc = 0;
    std::vector<Message> messages;

    // Copies, in file order, each message with the given global number. Returns an empty vector
    // when there are none.
    std::vector<Message> all(std::uint16_t global) const
    {
        std::vector<Message> result;
        for (const Message& m : messages)
            if (m.global == global)
                result.push_back(m);
        return result;
    }
};

// Assembles size bytes least significant first, reading from the last byte down and shifting each
// one in below the earlier ones. For the bytes 0x34 0x12 and a size of 2, the result is 0x1234. A
// size of 0 gives 0.
inline std::uint64_t littleEndian(const std::uint8_t* p, std::size_t size)
{
    std::uint64_t value = 0;
    for (std::size_t i = size; i > 0; --i)
        value = (value << 8) | p[i - 1];
    return value;
}

inline File read(const QByteArray& content)
{
    File file;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(content.constData());
    const auto size = static_cast<std::size_t>(content.size());
    // 16 bytes are the 14-byte header plus the 2-byte file CRC, the least content the field reads
    // below can touch.
    if (size < 16)
    {
        file.error = "too short";
        return file;
    }
    file.headerSize = bytes[0];
    file.protocol = bytes[1];
    file.profile = static_cast<std::uint16_t>(littleEndian(bytes + 2, 2));
    file.dataSize = static_cast<std::uint32_t>(littleEndian(bytes + 4, 4));
    file.dataType.assign(reinterpret_cast<const char*>(bytes + 8), 4);
    file.headerCrc = static_cast<std::uint16_t>(littleEndian(bytes + 12, 2));
    // The file CRC is read from the last two bytes before the size check, so it is filled in even
    // when that check fails.
    file.fileCrc = static_cast<std::uint16_t>(littleEndian(bytes + size - 2, 2));
    // Only the 14-byte header form is accepted, and the sizes must match exactly. For example, a
    // dataSize of 100 needs content of 14 + 100 + 2 = 116 bytes, so extra or missing bytes both
    // fail.
    if (file.headerSize != 14 || std::size_t{file.headerSize} + file.dataSize + 2 != size)
    {
        file.error = "sizes do not add up";
        return file;
    }

    // Holds the latest definition per local number as its global number and field list. A later
    // definition with the same local number replaces the earlier one.
    std::map<int, std::pair<std::uint16_t, std::vector<FieldDef>>> definitions;
    std::size_t at = file.headerSize;
    const std::size_t end = at + file.dataSize;
    // Set by any definition and cleared by the next data message. Message::defined is therefore
    // true only for the first data message after a definition, whichever local number that
    // definition used.
    bool justDefined = false;
    while (at < end)
    {
        const std::uint8_t header = bytes[at++];
        // Bit 0x80 marks a compressed timestamp header and bit 0x20 a definition with developer
        // fields. Neither is handled, so either one stops the walk.
        if ((header & 0x80) != 0 || (header & 0x20) != 0)
        {
            file.error = "unexpected record header";
            return file;
        }
        // The low four bits give the local message number, 0 to 15.
        const int local = header & 0x0F;
        if ((header & 0x40) != 0)
        {
            // Five fixed bytes follow: reserved, architecture, a 2-byte global number and the
            // field count. Both the reserved and architecture bytes must be 0, so only
            // little-endian definitions are read.
            if (at + 5 > end || bytes[at] != 0 || bytes[at + 1] != 0)
            {
                file.error = "bad definition";
                return file;
            }
            const auto global = static_cast<std::uint16_t>(littleEndian(bytes + at + 2, 2));
            const std::size_t count = bytes[at + 4];
            at += 5;
            // Each field takes three bytes. For example, 4 fields need 12 more bytes before the
            // end of the data.
            if (at + 3 * count > end)
            {
                file.error = "definition past the end";
                return file;
            }
            std::vector<FieldDef> fields;
            for (std::size_t i = 0; i < count; ++i, at += 3)
                fields.push_back(FieldDef{bytes[at], bytes[at + 1], bytes[at + 2]});
            definitions[local] = {global, fields};
            justDefined = true;
            continue;
        }
        const auto def = definitions.find(local);
        if (def == definitions.end())
        {
            file.error = "data without definition";
            return file;
        }
        Message message;
        message.global = def->second.first;
        message.definition = def->second.second;
        message.defined = justDefined;
        justDefined = false;
        for (const FieldDef& field : message.definition)
        {
            // A field whose bytes run past the end of the data stops the walk, and the partly
            // decoded message is not stored.
            if (at + field.size > end)
            {
                file.error = "data past the end";
                return file;
            }
            std::uint64_t value = littleEndian(bytes + at, field.size);
            // 0x01, 0x83 and 0x85 are the FIT signed 8-, 16- and 32-bit integer types. Values of
            // every other type keep their unsigned value.
            const bool isSigned = field.baseType == 0x01 || field.baseType == 0x83 || field.baseType == 0x85;
            // When the field's top bit is set, every bit above its size is filled with 1s. A
            // 2-byte 0xFFFE therefore becomes -2 once cast to int64.
            if (isSigned && field.size < 8 && (value >> (8 * field.size - 1)) != 0)
                value |= ~std::uint64_t{0} << (8 * field.size);
            // If a field number appears twice in one definition, the later value is kept.
            message.raw[field.num] = static_cast<std::int64_t>(value);
            at += field.size;
        }
        file.messages.push_back(message);
    }
    return file;
}

// Global message numbers of the messages the writer makes.
constexpr std::uint16_t FILE_ID = 0;
constexpr std::uint16_t SESSION = 18;
constexpr std::uint16_t LAP = 19;
constexpr std::uint16_t RECORD = 20;
constexpr std::uint16_t EVENT = 21;
constexpr std::uint16_t ACTIVITY = 34;
constexpr std::uint16_t LENGTH = 101;

// Seconds from 1970-01-01 to 1989-12-31 00:00:00 UTC.
constexpr std::int64_t FIT_EPOCH = 631065600;
}
