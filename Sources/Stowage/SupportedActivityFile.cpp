/*
 * Reads only the watch-info header to decide whether an activity file's version is 8 or older;
 * null, empty or truncated data counts as supported.
 */
#include "Stowage/SupportedActivityFile.h"

#include "Outbound/Workout/BinaryStream.h"
#include "Outbound/Workout/PacketReader.h"

#include <stdexcept>

namespace
{
const unsigned NEWEST_SUPPORTED_VERSION = 8;
}

bool isSupportedActivityFile(const char* data, unsigned size)
{
    if (data == nullptr || size == 0)
        return true;
    Util::BinaryStream stream(reinterpret_cast<const unsigned char*>(data), size, false);
    Workout::Packet header;
    Workout::LengthTable lengths{};
    try
    {
        Workout::readWatchInfo(stream, header, lengths);
    }
    catch (const std::range_error&)
    {
        return true;
    }
    return header.watchInfo.version <= NEWEST_SUPPORTED_VERSION;
}
