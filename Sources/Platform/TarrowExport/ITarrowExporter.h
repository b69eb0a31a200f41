#pragma once

#include <QString>

class FitnessDeviceInfo;

// What the watch window asks of its exporter directly, from the GUI thread, while the exporter
// runs on a thread of its own: implementations take a lock.
class ITarrowExporter
{
public:
    ITarrowExporter() = default;
    ITarrowExporter(const ITarrowExporter&) = delete;
    ITarrowExporter& operator=(const ITarrowExporter&) = delete;
    virtual ~ITarrowExporter() = default;

    // The watch whose activities the next exports are for.
    virtual void setDeviceInfo(const FitnessDeviceInfo& aDevice) = 0;
    // The last result of an exporter (ExporterNames key): a web link or a file path; empty when
    // it has none since the last clearLastResults.
    virtual QString getLastResult(const QString& aExporterName) const = 0;
    virtual void clearLastResults() = 0;
};
