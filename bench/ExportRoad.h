#pragma once

// The six export files of one activity, as the export road writes them: what ExportBench times
// and the ExportRoad program runs for bench/compare-with-gpsbabel.sh.
#include "Outbound/Road/ExportHelper.h"
#include "Outbound/Files/ExportRequestCSV.h"
#include "Outbound/Files/ExportRequestFIT.h"
#include "Outbound/Files/ExportRequestGPX.h"
#include "Outbound/Files/ExportRequestKML.h"
#include "Outbound/Files/ExportRequestPWX.h"
#include "Outbound/Files/ExportRequestTCX.h"
#include "Outbound/Road/ExporterConfig.h"
#include "Outbound/Workout/WorkoutInfo.h"
#include "Tether/FitnessDeviceInfo.h"
#include "TarrowCore/PreferenceData.h"

#include <functional>
#include <vector>

namespace ExportRoad
{
inline const ExporterConfig& config()
{
    static const ExporterConfig exporterConfig;
    return exporterConfig;
}

inline const FitnessDeviceInfo& device()
{
    static const FitnessDeviceInfo info(L"BENCH0000001");
    return info;
}

inline PreferenceData preferences()
{
    PreferenceData prefs;
    prefs.watchName = QStringLiteral("Bench");
    return prefs;
}

using Export = std::function<void(const PreferenceData&, const Workout::WorkoutInfo&)>;

template <typename Request>
void exportWith(const PreferenceData& prefs, const Workout::WorkoutInfo& activity)
{
    Request request(prefs, activity, &config(), nullptr);
    request.doExport();
}

inline void exportFit(const PreferenceData& prefs, const Workout::WorkoutInfo& activity)
{
    ExportRequestFIT request(prefs, activity, &config(), device(), nullptr);
    request.doExport();
}

struct Format
{
    const char* name;
    Export write;
};

// Indexed by ExportBench's format argument.
inline const std::vector<Format>& formats()
{
    static const std::vector<Format> table = {
        {"CSV", exportWith<ExportRequestCSV>}, {"FIT", exportFit},
        {"GPX", exportWith<ExportRequestGPX>}, {"KML", exportWith<ExportRequestKML>},
        {"PWX", exportWith<ExportRequestPWX>}, {"TCX", exportWith<ExportRequestTCX>},
    };
    return table;
}

// Reads the activity file's bytes, builds the model in the smoothing mode and writes the six
// files into the watch's folder below the home path set with ExportHelper::setHomePath.
inline void run(const std::vector<unsigned char>& file, int mode)
{
    const Workout::WorkoutInfo activity(file.data(), static_cast<unsigned int>(file.size()),
                                        Workout::SmoothingOptions(mode, 10));
    const PreferenceData prefs = preferences();
    for (const Format& format : formats())
        format.write(prefs, activity);
}
}
