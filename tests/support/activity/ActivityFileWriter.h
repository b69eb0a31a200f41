#pragma once

#include "Outbound/Workout/Packet.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// Writes binary activity files for tests, record by record, in any file version 0 to 8 (and
// beyond, for tests of refusal). Records are given in their decoded form (Workout::Packet, as the
// reader returns them) and laid out for the file's version, so a record written and read back is
// the same record except where an older version cannot carry a field. Raw bytes can be mixed in
// anywhere for damaged or unknown records.
//
//     ActivityTest::ActivityFileWriter file({/*version*/ 7});
//     file.stateChange(ActivityTest::IN_WORKOUT, ActivityTest::RUNNING, 1400007200)
//         .heartRate(142, 1400007201)
//         .raw({0x50, 0xAA});
//     Workout::WorkoutFile reader(file.bytes().data(), file.size());
namespace ActivityTest
{
// Workout states (byte 1 of STATE_CHANGE).
enum State : std::uint8_t
{
    READY = 0,
    IN_WORKOUT = 1,
    PAUSED = 2,
    ENDED = 3,
    AUTO_READY = 50,
    AUTO_IN_WORKOUT = 51,
    AUTO_PAUSED = 52,
    AUTO_ENDED = 53
};

// Sport codes (byte 2 of STATE_CHANGE).
enum Sport : std::uint8_t
{
    RUNNING = 0,
    CYCLING = 1,
    SWIMMING = 2,
    GPS_SWIMMING = 3,
    TRIATHLON = 4,
    TRIATHLON_TRANSITION = 5,
    TREADMILL = 7,
    FREESTYLE = 8,
    GYM = 9,
    HIKING = 10,
    VELO = 11
};

// One entry of the header's record-length table: tag and whole record length.
using LengthEntry = std::pair<std::uint8_t, std::uint16_t>;

// The header record. Texts are cut or zero-padded to their 16 and 80 bytes.
struct Header
{
    int version = 8;  // written as 16 bits
    std::uint8_t firmware[3] = {1, 8, 42};
    std::uint16_t productId = 1001;
    std::int32_t firstTimeStamp = 0;
    std::string text = "TESTWATCH";
    std::string gpsVersion = "GPS TEST 1.0";
    std::int32_t watchTime = 0;
    std::int32_t utcOffset = 0;
    std::uint8_t ephemerisAges = 0;  // low nibble SGEE, high nibble CGEE
    // Written in this order from version 7 on (count byte first, even when empty); ignored before.
    std::vector<LengthEntry> lengths;
};

class ActivityFileWriter
{
public:
    // Starts the file with its header.
    explicit ActivityFileWriter(const Header& header = Header());

    int version() const { return mVersion; }
    const std::vector<unsigned char>& bytes() const { return mBytes; }
    unsigned int size() const { return static_cast<unsigned int>(mBytes.size()); }
    // Offset at which the next record starts.
    unsigned int position() const { return size(); }

    // Any record in its decoded form; a WATCH_INFO packet is written with the header layout and
    // no length entries. Unknown tags (0x2C, outside 0x20..0x41) write the tag byte alone.
    ActivityFileWriter& record(const Workout::Packet& packet);
    // A further header record in the middle of the file, with its own length entries.
    ActivityFileWriter& header(const Header& header);
    ActivityFileWriter& raw(const std::vector<unsigned char>& bytes);

    // Shortcuts for the records that scenarios and fix-up tests need most.
    ActivityFileWriter& stateChange(std::uint8_t state, std::uint8_t sport, std::uint32_t watchTime);
    ActivityFileWriter& workoutUpdate(const Workout::Records::WorkoutUpdate& update);
    ActivityFileWriter& locationAccuracy(std::uint16_t horizontalCm, std::uint16_t verticalCm, std::uint8_t value = 8,
                                         std::uint8_t quality = 3);
    ActivityFileWriter& heartRate(std::uint8_t beatsPerMinute, std::uint32_t watchTime);
    ActivityFileWriter& workoutSummary(float distance, std::uint32_t duration, std::uint16_t calories);
    ActivityFileWriter& poolSize(std::uint32_t metres);
    ActivityFileWriter& wheelSize(std::uint32_t millimetres);
    ActivityFileWriter& training(std::uint8_t type, float lowerBound, float upperBound);
    ActivityFileWriter& lapCompletion(std::uint32_t activeTime, float distance, std::uint16_t calories);
    ActivityFileWriter& treadmillUpdate(std::uint32_t watchTime, float distance, std::uint16_t calories,
                                        std::uint32_t steps);
    ActivityFileWriter& swimWorkout(std::uint32_t watchTime, float distance, std::uint32_t strokes,
                                    std::uint32_t lengthNumber, std::uint16_t calories, std::uint8_t a = 1,
                                    std::uint8_t b = 0);
    ActivityFileWriter& timeChange(std::int32_t watchTime, std::int32_t utcOffset);
    ActivityFileWriter& veloProgress(std::uint32_t watchTime, float distance, std::uint16_t calories,
                                     std::uint8_t cadence);
    ActivityFileWriter& gymProgress(std::uint32_t watchTime, std::uint16_t calories, std::uint32_t steps);

    // A zero record of the tag, to fill through its Workout::Records layout.
    static Workout::Packet packet(std::uint8_t tag);
    // The file bytes of one record, resp. one header, in a version.
    static std::vector<unsigned char> encode(const Workout::Packet& packet, int version);
    static std::vector<unsigned char> encodeHeader(const Header& header);
    // File length of a record of a known tag in a version (a header without length entries).
    static unsigned int recordSize(std::uint8_t tag, int version);
    // A length table entry for every known tag but the header, as a newer watch would write.
    static std::vector<LengthEntry> knownLengths(int version);

private:
    int mVersion;
    std::vector<unsigned char> mBytes;
};
}
