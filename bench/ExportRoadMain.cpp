// The whole export road of one activity file as a process of its own, so that its time and peak
// memory can be set beside another converter's (bench/compare-with-gpsbabel.sh):
//
//     ExportRoad ride <hours> <continuous: 0 or 1> <file>   writes a bench ride's activity file
//     ExportRoad export <file> <mode> <home folder>         reads it, builds the model in the
//                                                           smoothing mode, writes the six files
#include "ExportRoad.h"

#include "support/activity/BenchActivities.h"

#include <QString>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

namespace
{
int usage()
{
    std::cerr << "usage: ExportRoad ride <hours> <continuous 0|1> <file>\n"
                 "       ExportRoad export <file> <mode 0|1|2> <home folder>\n";
    return 2;
}
}

int main(int argc, char** argv)
{
    if (argc != 5)
        return usage();
    const std::string command = argv[1];
    if (command == "ride")
    {
        const BenchActivities::Gps gps =
            std::atoi(argv[3]) != 0 ? BenchActivities::Gps::Continuous : BenchActivities::Gps::WithLosses;
        const std::vector<unsigned char>& bytes = BenchActivities::cyclingFile(std::atoi(argv[2]), gps);
        std::ofstream out(argv[4], std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return out ? 0 : 1;
    }
    if (command == "export")
    {
        std::ifstream in(argv[2], std::ios::binary | std::ios::ate);
        std::vector<unsigned char> file(static_cast<std::size_t>(std::max<std::streamoff>(0, in.tellg())));
        in.seekg(0);
        if (!in.read(reinterpret_cast<char*>(file.data()), static_cast<std::streamsize>(file.size())))
            return 1;
        ExportHelper::setHomePath(QString::fromLocal8Bit(argv[4]));
        ExportRoad::run(file, std::atoi(argv[3]));
        return 0;
    }
    return usage();
}
