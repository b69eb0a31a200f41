#include "TarrowCore/Preferences.h"

#include "TarrowCore/PreferenceFile.h"

#include "TarrowBase/Logger.h"

#include <QMetaObject>

namespace
{
// Each exporter type's switches in the record; null where a type has none.
struct ExporterSwitches
{
    bool PreferenceData::*enabled;
    bool PreferenceData::*autoOpen;
    bool webService;
};

const ExporterSwitches EXPORTERS[] = {
    {&PreferenceData::mmfEnabled, &PreferenceData::mmfAutoOpen, true},                       // 0
    {&PreferenceData::runKeeperEnabled, &PreferenceData::runKeeperAutoOpen, true},           // 1
    {&PreferenceData::stravaEnabled, &PreferenceData::stravaAutoOpen, true},                 // 2
    {&PreferenceData::trainingPeaksEnabled, &PreferenceData::trainingPeaksAutoOpen, false},  // 3: saved to computer
    {&PreferenceData::endomondoEnabled, &PreferenceData::endomondoAutoOpen, true},           // 4
    {&PreferenceData::taiwanStridelyEnabled, &PreferenceData::taiwanStridelyAutoOpen, true}, // 5
    {&PreferenceData::myFitnessPalEnabled, &PreferenceData::myFitnessPalAutoOpen, true},     // 6
    {&PreferenceData::nikePlusEnabled, &PreferenceData::nikePlusAutoOpen, true},             // 7
    {&PreferenceData::jawboneEnabled, &PreferenceData::jawboneAutoOpen, true},               // 8
    {&PreferenceData::stridelyEnabled, &PreferenceData::stridelyAutoOpen, true},             // 9
    {&PreferenceData::kmlEnabled, &PreferenceData::kmlAutoOpen, false},                      // 10
    {&PreferenceData::htmlEnabled, nullptr, false},                                          // 11
    {&PreferenceData::xmlEnabled, nullptr, false},                                           // 12
    {&PreferenceData::csvEnabled, nullptr, false},                                           // 13
    {&PreferenceData::gpxEnabled, nullptr, false},                                           // 14
    {&PreferenceData::fitEnabled, nullptr, false},                                           // 15
    {&PreferenceData::tcxEnabled, nullptr, false},                                           // 16
};

const int STRIDELY = 9;

const ExporterSwitches* exporterSwitches(int aExporterType)
{
    if (aExporterType < 0 || aExporterType >= int(sizeof(EXPORTERS) / sizeof(EXPORTERS[0])))
        return nullptr;
    return &EXPORTERS[aExporterType];
}
}

Preferences::Preferences(const SessionID& aID, QObject* parent) : QObject(parent), iSessionID(aID)
{
}

Preferences::Preferences(const SessionID& aID, const QByteArray& aFile, QObject* parent)
    : QObject(parent), iSessionID(aID)
{
    iValid = populatePreferenceData(iData, aFile);
    if (!iValid)
        Logger::LogWarning("Preferences::Preferences",
                           QStringLiteral("Preferences file of %1 bytes not fully readable").arg(aFile.size()));
}

Preferences::~Preferences() = default;

const SessionID& Preferences::getSessionID() const
{
    return iSessionID;
}

bool Preferences::isValid() const
{
    return iValid;
}

const PreferenceData& Preferences::getData() const
{
    return iData;
}

QByteArray Preferences::StreamContents() const
{
    return streamPreferenceData(iData);
}

QString Preferences::GetWatchName() const
{
    return iData.watchName;
}

void Preferences::SetWatchName(const QString& aName)
{
    iData.watchName = aName;
}

QString Preferences::getConfigUrl() const
{
    return iData.configUrl;
}

void Preferences::setConfigUrl(const QString& aUrl)
{
    iData.configUrl = aUrl;
}

bool Preferences::isExporterEnabled(int aExporterType) const
{
    const ExporterSwitches* switches = exporterSwitches(aExporterType);
    return switches && iData.*(switches->enabled);
}

void Preferences::EnableExporter(int aExporterType, const ConfigService* aConfigService)
{
    Q_UNUSED(aConfigService);
    const ExporterSwitches* switches = exporterSwitches(aExporterType);
    if (!switches)
    {
        Logger::LogWarning("Preferences::EnableExporter", QStringLiteral("Unknown exporter %1").arg(aExporterType));
        return;
    }
    if (!switches->webService)
    {
        iData.*(switches->enabled) = true;
        return;
    }
    // The partner services' sign-in is not part of the program yet: a web service stays off
    // and the caller hears so once it is back in its event loop.
    Logger::LogInformation("Preferences::EnableExporter", QStringLiteral("No sign-in for exporter %1").arg(aExporterType));
    QMetaObject::invokeMethod(this, [this, aExporterType]() { emit ErrorRetrievingTokens(aExporterType); },
                              Qt::QueuedConnection);
}

void Preferences::DisableExporter(int aExporterType)
{
    const ExporterSwitches* switches = exporterSwitches(aExporterType);
    if (switches)
        iData.*(switches->enabled) = false;
}

bool Preferences::GetSyncTimeToPC() const
{
    return iData.syncTimeToPC;
}

void Preferences::SetSyncTimeToPC(bool aSync)
{
    iData.syncTimeToPC = aSync;
}

bool Preferences::GetSendAnonymousData() const
{
    return iData.sendAnonymousData;
}

void Preferences::SetSendAnonymousData(bool aSend)
{
    iData.sendAnonymousData = aSend;
}

bool Preferences::OpenWatchWindowMinimized() const
{
    return iData.openWatchWindowMinimized;
}

void Preferences::SetWatchWindowMinimized(bool aMinimized)
{
    iData.openWatchWindowMinimized = aMinimized;
}

void Preferences::GetStridelyTokens(QString& aToken, QString& aSecret) const
{
    aToken = iData.stridelyToken;
    aSecret = iData.stridelyTokenSecret;
}

void Preferences::SaveStridelyTokens(QString aToken, QString aSecret)
{
    iData.stridelyToken = aToken;
    iData.stridelyTokenSecret = aSecret;
    iData.*(EXPORTERS[STRIDELY].enabled) = true;
}

void Preferences::SetStridelyAutoOpen(bool aOpen)
{
    iData.stridelyAutoOpen = aOpen;
}

QString Preferences::GetMMFUserId() const
{
    return iData.mmfUserId;
}

void Preferences::SetMMFUserId(const QString& aUserId)
{
    iData.mmfUserId = aUserId;
}

void Preferences::GetEndomondoTokens(QString& aToken, QString& aSecret) const
{
    aToken = iData.endomondoToken;
    aSecret = iData.endomondoTokenSecret;
}

void Preferences::EndomondoRegisteredDevice(const QString& aDeviceId)
{
    iData.endomondoDeviceId = aDeviceId;
}

bool Preferences::OpenStridelyActivityUrl() const { return iData.stridelyAutoOpen; }
bool Preferences::OpenMMFActivityUrl() const { return iData.mmfAutoOpen; }
bool Preferences::OpenRunKeeperActivityUrl() const { return iData.runKeeperAutoOpen; }
bool Preferences::OpenKMLApplication() const { return iData.kmlAutoOpen; }
bool Preferences::OpenStravaActivityUrl() const { return iData.stravaAutoOpen; }
bool Preferences::OpenEndomondoActivityUrl() const { return iData.endomondoAutoOpen; }
bool Preferences::OpenMyFitnessPalActivityUrl() const { return iData.myFitnessPalAutoOpen; }
bool Preferences::OpenNikePlusActivityUrl() const { return iData.nikePlusAutoOpen; }
bool Preferences::OpenJawboneActivityUrl() const { return iData.jawboneAutoOpen; }
bool Preferences::OpenTaiwanStridelyActivityUrl() const { return iData.taiwanStridelyAutoOpen; }
bool Preferences::OpenTrainingPeaksActivityUrl() const { return iData.trainingPeaksAutoOpen; }

bool Preferences::isAutoOpenEnabled(int aExporterType) const
{
    const ExporterSwitches* switches = exporterSwitches(aExporterType);
    return switches && switches->autoOpen && iData.*(switches->autoOpen);
}

void Preferences::SetAutoOpen(int aExporterType, bool aOpen)
{
    const ExporterSwitches* switches = exporterSwitches(aExporterType);
    if (switches && switches->autoOpen)
        iData.*(switches->autoOpen) = aOpen;
}
