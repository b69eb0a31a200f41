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

#include <memory>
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

using Make = std::unique_ptr<FileExportRequest> (*)(const PreferenceData&, const Workout::WorkoutInfo&);

template <typename Request>
std::unique_ptr<FileExportRequest> make(const PreferenceData& prefs, const Workout::WorkoutInfo& activity)
{
    return std::make_unique<Request>(prefs, activity, &config(), nullptr);
}

inline std::unique_ptr<FileExportRequest> makeFit(const PreferenceData& prefs, const Workout::WorkoutInfo& activity)
{
    return std::make_unique<ExportRequestFIT>(prefs, activity, &config(), device(), nullptr);
}

struct Format
{
    const char* name;
    Make make;

    // One file alone, on the calling thread.
    void write(const PreferenceData& prefs, const Workout::WorkoutInfo& activity) const
    {
        make(prefs, activity)->doExport();
    }
};

// Indexed by ExportBench's format argument.
inline const std::vector<Format>& formats()
{
    static const std::vector<Format> table = {
        {"CSV", make<ExportRequestCSV>}, {"FIT", makeFit},
        {"GPX", make<ExportRequestGPX>}, {"KML", make<ExportRequestKML>},
        {"PWX", make<ExportRequestPWX>}, {"TCX", make<ExportRequestTCX>},
    };
    return table;
}

// The six files as the export road writes them: side by side ahead, then each request reports
// in turn.
inline void writeAll(const PreferenceData& prefs, const Workout::WorkoutInfo& activity)
{
    std::vector<std::unique_ptr<FileExportRequest>> requests;
    std::vector<IExportRequest*> order;
    for (const Format& format : formats())
    {
        requests.push_back(format.make(prefs, activity));
        order.push_back(requests.back().get());
    }
    FileExportRequest::writeAhead(order);
    for (IExportRequest* request : order)
        request->doExport();
}

// Reads the activity file's bytes, builds the model in the smoothing mode and writes the six
// files into the watch's folder below the home path set with ExportHelper::setHomePath.
inline void run(const std::vector<unsigned char>& file, int mode)
{
    const Workout::WorkoutInfo activity(file.data(), static_cast<unsigned int>(file.size()),
                                        Workout::SmoothingOptions(mode, 10));
    writeAll(preferences(), activity);
}
}
