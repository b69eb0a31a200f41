// Arbitrary bytes through everything that reads an activity file (the reader, the model in
// every smoothing mode with its samples, and the repair): no crash, no hang, no sanitizer
// report. Refusing a file with an exception is fine.
#include "Outbound/Workout/RepairWorkout.h"
#include "Outbound/Workout/Sample.h"
#include "Outbound/Workout/SmoothingOptions.h"
#include "Outbound/Workout/WorkoutInfo.h"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <vector>

namespace
{
void walkModel(const unsigned char* bytes, unsigned int size, int mode)
{
    Workout::WorkoutInfo info(bytes, size, Workout::SmoothingOptions(mode, 10));
    for (int sport = 0; sport < info.getSportCount(); ++sport)
    {
        info.getSamples(sport);
        std::vector<Workout::GpsGap> gaps;
        info.getGpsGaps(gaps, sport);
        for (Workout::WorkoutInfo::Iterator it(info, sport); !it.atEnd(); it.next())
            (void)it.getSmoothedPosition();
    }
}
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    // The first byte picks the smoothing mode; the rest is the file.
    const int mode = data[0] % 3;
    std::vector<unsigned char> bytes(data + 1, data + size);
    const unsigned int length = static_cast<unsigned int>(bytes.size());
    try
    {
        walkModel(bytes.data(), length, mode);
    }
    catch (const std::exception&)
    {
    }
    try
    {
        Workout::RepairWorkout repair(bytes.data(), length);
        if (repair.repair())
            walkModel(repair.getData(), repair.getStream().getSize(), mode);
    }
    catch (const std::exception&)
    {
    }
    return 0;
}
