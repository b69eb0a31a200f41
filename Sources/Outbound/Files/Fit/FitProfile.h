#pragma once

#include <cstdint>

namespace fit
{
// Base types of FIT fields: the type byte written in definitions. Values outside a type's range
// cannot be encoded; the all-ones (or, for the z types, all-zeros) value means "invalid".
enum class BaseType : std::uint8_t
{
    Enum = 0x00,
    SInt8 = 0x01,
    UInt8 = 0x02,
    SInt16 = 0x83,
    UInt16 = 0x84,
    SInt32 = 0x85,
    UInt32 = 0x86,
    UInt8z = 0x0A,
    UInt16z = 0x8B,
    UInt32z = 0x8C
};

// Global message numbers of the messages an activity file is made of.
namespace MesgNum
{
constexpr std::uint16_t FILE_ID = 0;
constexpr std::uint16_t SESSION = 18;
constexpr std::uint16_t LAP = 19;
constexpr std::uint16_t RECORD = 20;
constexpr std::uint16_t EVENT = 21;
constexpr std::uint16_t ACTIVITY = 34;
constexpr std::uint16_t LENGTH = 101;
}

// One field of a message in the profile: stored value = (value + offset) * scale.
struct FieldInfo
{
    std::uint8_t num;
    BaseType type;
    double scale;
    double offset;
};

// The part of the FIT profile that this program writes: the fields of file_id, event, record,
// length, lap, session and activity.
class Profile
{
public:
    Profile() = delete;

    static constexpr std::uint8_t PROTOCOL_VERSION = 0x10;  // 1.0
    static constexpr std::uint16_t PROFILE_VERSION = 1020;  // 10.20
    static constexpr std::uint8_t HEADER_SIZE = 14;

    // Null for a field this program does not know.
    static const FieldInfo* findField(std::uint16_t mesgNum, std::uint8_t fieldNum);

    static std::uint8_t sizeOf(BaseType type);
    static bool isSigned(BaseType type);
    // The range a value of the type can take, the invalid value included.
    static std::int64_t minimumOf(BaseType type);
    static std::int64_t maximumOf(BaseType type);
};
}
