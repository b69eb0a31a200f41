#include "StartupSettings.h"

#include "Outbound/Road/ExporterConfig.h"
#include "Outbound/OAuth/KeysAndTokens.h"
#include "Outbound/OAuth/OAuthConsumerKeys.h"

#include "TarrowBase/Logger.h"
#include "TarrowBase/SystemConfig.h"

#include <QFileInfo>
#include <QSettings>

#include <memory>

namespace
{
ExporterConfig& sharedExporterConfig()
{
    static ExporterConfig config;
    return config;
}
}

void StartupSettings::apply()
{
    const QString path = SystemConfig::GetSettingsFileName();
    if (!QFileInfo::exists(path))
    {
        Logger::LogInformation("StartupSettings::apply", QStringLiteral("No settings file %1").arg(path));
        return;
    }
    SystemConfig::LoadSettings();
    sharedExporterConfig().loadFromIni(path);
    QSettings settings(path, QSettings::IniFormat);
    KeysAndTokens::setConsumerKeys(std::make_shared<SettingsOAuthConsumerKeys>(settings));
    Logger::LogInformation("StartupSettings::apply", QStringLiteral("Settings from %1").arg(path));
}

const ExporterConfig& StartupSettings::exporterConfig() { return sharedExporterConfig(); }
