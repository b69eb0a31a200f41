#pragma once

#include <QString>

#include <cstddef>

class FitnessDeviceInfo;
class IExportRequest;
class IExporterConfig;
class INetworkAccessManager;
class IOAuthManager;
class QObject;
struct PreferenceData;

namespace Workout
{
class WorkoutInfo;
}

// Every exporter the preferences can switch on, one row each, in the order the factory makes
// their requests (results and progress come out in it). The factory, ExportHelper's switch tests
// and ExporterNames read it; adding an exporter is one row here, one id, and its own files.
namespace ExporterTable
{
enum class Kind
{
    File,
    Web
};

// Row ids, in table order.
enum class Id
{
    Stridely,
    MapMyFitness,
    RunKeeper,
    KML,
    FIT,
    TCX,
    GPX,
    PWX,
    CSV,
    Strava,
    Endomondo,
    MyFitnessPal,
    NikePlus,
    Jawbone,
    TaiwanStridely
};

// Everything one request may be built from.
struct RequestContext
{
    const char* exporterName;
    const PreferenceData& preferences;
    const Workout::WorkoutInfo& activity;
    const FitnessDeviceInfo& device;
    const IExporterConfig* config;
    INetworkAccessManager* network;
    // Set for the exporters that sign with OAuth only; the request takes it.
    IOAuthManager* oauthManager;
    QObject* parent;
};

struct Row
{
    Id id;
    const char* name;  // the ExporterNames key
    Kind kind;
    bool PreferenceData::*enabled;
    // The web services' access token: an empty one keeps the exporter off. Null for files.
    QString PreferenceData::*token;
    // Signs its requests with an OAuth manager of its own, made for it by name.
    bool usesOAuth;
    // The request, with context.parent as its Qt parent.
    IExportRequest* (*makeRequest)(const RequestContext& context);
};

// The rows in order, for a range-for.
struct Rows
{
    const Row* first;
    const Row* last;
    const Row* begin() const { return first; }
    const Row* end() const { return last; }
};
Rows rows();
const Row& row(Id id);
// Null for a name that is not in the table.
const Row* find(const QString& name);

// The switch, the token where there is one, and any rule of the exporter's own.
bool isEnabled(const Row& row, const PreferenceData& preferences);
}
