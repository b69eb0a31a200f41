#include "QueltoSupporterCore/SupporterManager.h"

#include "TarrowBase/Logger.h"
#include "TarrowCore/TarrowIni.h"

SupporterManager::SupporterManager(QObject* parent) : QObject(parent) {}

SupporterManager::~SupporterManager() = default;

bool SupporterManager::InitPreferences()
{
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
}

bool SupporterManager::isStarted() const { return iStarted; }

void SupporterManager::TestInternetConnection()
{
    Logger::LogInformation("SupporterManager::TestInternetConnection", QString());
}

void SupporterManager::CheckLastConnectedDevice(int code)
{
    Logger::LogInformation("SupporterManager::CheckLastConnectedDevice", QStringLiteral("Code 0x%1").arg(code, 0, 16));
}

QList<ConfigurationItem> SupporterManager::getPreferences() const { return iPreferences; }
