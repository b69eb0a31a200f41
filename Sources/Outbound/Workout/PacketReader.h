#pragma once

#include "Outbound/Workout/Packet.h"

#include <array>
#include <cstdint>

namespace Util
{
class BinaryStream;
}

namespace Workout
{
// Whole-record length by tag, tag byte included; 0 where the file gives none.
using LengthTable = std::array<std::uint16_t, 256>;

// Reads the header record at the stream's position into packet and refills lengths from it
// (all zero below version 7; a later entry for a tag wins). Does not check the tag. A header cut
// short throws the stream's std::range_error.
void readWatchInfo(Util::BinaryStream& stream, Packet& packet, LengthTable& lengths);

// Reads one record of any tag at the stream's position into packet, laid out by the file version
// in the stream's user word. A tag the reader does not know is skipped by its length in lengths
// (when given and non-zero). Throws StreamPacketException for an unknown tag without a length and
// for a record cut off by the end of the data; the stream then stands at or inside the record.
void readPacket(Util::BinaryStream& stream, Packet& packet, const LengthTable* lengths);
}
