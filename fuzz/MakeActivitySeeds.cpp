// Writes the fuzzers' seed files: whole activities from the test writer, in several versions.
#include "support/activity/ActivityScenario.h"

#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

namespace
{
// The fuzzer reads the smoothing mode from the first byte: one seed per mode.
void save(const std::filesystem::path& folder, const std::string& name, const std::vector<unsigned char>& bytes)
{
    // Writes each activity three times, once per smoothing mode the fuzzer can pick with data[0] %
    // 3, as name-m0, name-m1 and name-m2. With three activities and four versions this makes 36
    // seed files.
    for (char mode = 0; mode < 3; ++mode)
    {
        std::ofstream out(folder / (name + "-m" + std::to_string(int(mode))), std::ios::binary | std::ios::trunc);
        // The mode byte goes first and the activity file follows it unchanged. Truncating means a
        // rerun replaces older seeds of the same name.
        out.put(mode);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
}
}

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::cerr << "usage: MakeActivitySeeds <folder>\n";
        return 2;
    }
    const std::filesystem::path folder(argv[1]);
    // Also makes missing parent folders, and does nothing when the folder already exists.
    std::filesystem::create_directories(folder);

    for (int version : {5, 6, 7, 8})
    {
        ActivityTest::ScenarioSettings settings;
        settings.version = version;
        // Only versions 7 and 8 get their known lengths. Versions 5 and 6 keep the settings'
        // default.
        if (version >= 7)
            settings.lengths = ActivityTest::ActivityFileWriter::knownLengths(version);
        const std::string suffix = "-v" + std::to_string(version);

        ActivityTest::ActivityScenario run(settings);
        // A run with a pause and a lap, so the seeds hold state changes and laps as well as
        // samples.
        run.start(ActivityTest::RUNNING).move(90).pause(20).move(60).lap().move(30).end();
        save(folder, "run" + suffix, run.bytes());

        ActivityTest::ActivityScenario triathlon(settings);
        // Three sports in one file, each opened with start and closed with its own end.
        triathlon.start(ActivityTest::SWIMMING).swim(4, 30, 18).end();
        triathlon.start(ActivityTest::CYCLING).move(60, {8.0}).end();
        triathlon.start(ActivityTest::RUNNING).move(40).end();
        save(folder, "triathlon" + suffix, triathlon.bytes());

        ActivityTest::ActivityScenario indoor(settings);
        indoor.start(ActivityTest::TREADMILL).treadmill(60).end();
        indoor.start(ActivityTest::GYM).gym(30).end();
        save(folder, "indoor" + suffix, indoor.bytes());
    }
    return 0;
}
