#pragma once

#include <QObject>
#include <QVector>

class FitnessDeviceInfo;
class IExportRequest;
struct PreferenceData;

namespace Workout
{
class WorkoutInfo;
}

// Makes the export requests that a watch's preferences switch on for one activity.
class IExportRequestsFactory : public QObject
{
    Q_OBJECT
public:
    explicit IExportRequestsFactory(QObject* parent = nullptr);
    ~IExportRequestsFactory() override;

    // Appends the new requests to `requests` (which is not cleared), each with `parent` as its
    // Qt parent. The activity and the device must outlive the requests.
    virtual void create(QVector<IExportRequest*>& requests, const Workout::WorkoutInfo& activity,
                        const FitnessDeviceInfo& device, const PreferenceData& preferences, QObject* parent) = 0;
};
