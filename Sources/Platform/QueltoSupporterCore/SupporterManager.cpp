/*
 * Holds the preferences read from the "Supporter" section, a started flag and the reachability
 * probe used for the internet test. The probe's finished signal is wired to onProbeFinished, which
 * logs the code and passes it on as internetConnectionStatus, and Stop cancels a running probe.
 */
#include "QueltoSupporterCore/SupporterManager.h"

#include "Netwatch/TcpReachabilityProbe.h"
#include "TarrowBase/Logger.h"
#include "TarrowBase/SystemConfig.h"
#include "TarrowCore/TarrowIni.h"

// The default TCP probe goes through setProbe, so its finished signal is connected like any
// replacement's.
SupporterManager::SupporterManager(QObject* parent) : QObject(parent) { setProbe(new TcpReachabilityProbe()); }

SupporterManager::~SupporterManager() = default;

bool SupporterManager::InitPreferences()
{
    // Cleared first, so a second call gives the current file's entries instead of adding to the
    // old ones.
    iPreferences.clear();
    const IniFile preferences = TarrowIni::GetPreferences();
    const QString section = QStringLiteral("Supporter");
    for (const QString& key : preferences.GetKeys(section))
    {
        QString value;
        preferences.GetKeyValue(section, key, value);
        iPreferences << ConfigurationItem(key, value);
    }
    return !iPreferences.isEmpty();
}

void SupporterManager::Start()
{
    Logger::LogInformation("SupporterManager::Start", QString());
    iStarted = true;
}

void SupporterManager::Stop()
{
    Logger::LogInformation("SupporterManager::Stop", QString());
    iStarted = false;
    if (iProbe != nullptr)
        iProbe->cancel();
}

bool SupporterManager::isStarted() const { return iStarted; }

void SupporterManager::TestInternetConnection()
{
    const char* const where = "SupporterManager::TestInternetConnection";
    const QString host = SystemConfig::GetDefaultPingHost();
    const int port = SystemConfig::GetPingPort();
    if (host.isEmpty())
    {
        Logger::LogInformation(where, QStringLiteral("No test host => not tested"));
        return;
    }
    // A missing probe is logged as a running test; in both cases nothing is emitted.
    if (iProbe == nullptr || iProbe->isRunning())
    {
        Logger::LogInformation(where, QStringLiteral("Test already running"));
        return;
    }
    Logger::LogInformation(where, QStringLiteral("Test %1 port %2").arg(host).arg(port));
    iProbe->probe(host, quint16(port), TEST_TIMEOUT_MS);
}

void SupporterManager::onProbeFinished(int aErrorCode)
{
    Logger::LogInformation("SupporterManager::onProbeFinished", QStringLiteral("Error code %1").arg(aErrorCode));
    emit internetConnectionStatus(aErrorCode);
}

void SupporterManager::setProbe(IReachabilityProbe* probe)
{
    IReachabilityProbe::replace(iProbe, probe, this);
    if (iProbe != nullptr)
        connect(iProbe, &IReachabilityProbe::finished, this, &SupporterManager::onProbeFinished);
}

void SupporterManager::CheckLastConnectedDevice(int code)
{
    // The code is printed in hex without padding: 255 logs "Code 0xff".
    Logger::LogInformation("SupporterManager::CheckLastConnectedDevice", QStringLiteral("Code 0x%1").arg(code, 0, 16));
}

QList<ConfigurationItem> SupporterManager::getPreferences() const { return iPreferences; }
