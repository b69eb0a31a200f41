#include "StartupSettings.h"

#include "Outbound/Road/ExporterConfig.h"
#include "Outbound/OAuth/KeysAndTokens.h"
#include "Outbound/OAuth/OAuthConsumerKeys.h"

#include "PartnerSignIn/PartnerSignIn.h"
#include "PartnerSignIn/PartnerSignInConfig.h"
#include "TarrowBase/Logger.h"
#include "TarrowBase/SystemConfig.h"
#include "TarrowCore/Preferences.h"
#include "TarrowExport/QueuedTarrowExporter.h"
#include "TarrowExport/UploadResultParser.h"
#include "TarrowServices/GetUserRequestMMF.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QSettings>
#include <QUrl>

#include <memory>

namespace
{
ExporterConfig& sharedExporterConfig()
{
    static ExporterConfig config;
    return config;
}

// Results are read off the GUI thread; the desktop is asked from the GUI thread.
void openFolder(const QString& aFolder)
{
    const QUrl url = QUrl::fromLocalFile(aFolder);
    QMetaObject::invokeMethod(QCoreApplication::instance(), [url] { QDesktopServices::openUrl(url); }, Qt::QueuedConnection);
}

// What the upload library asks of the program: the exporters' values and how a folder opens; and
// where the MapMyFitness user is asked.
void wireUploadLibrary()
{
    QueuedTarrowExporter::setExporterValues(sharedExporterConfig().getValues());
    UploadResultParser::setFolderOpener(&openFolder);
    GetUserRequestMMF::SetApiUrl(sharedExporterConfig().getValues().mmfApiUrl);
}

// The partners' sign-ins that adding a web service runs; without a settings file none is
// configured and each fails, logged, without contacting anyone.
void installSignIn(const PartnerSignInConfig& aConfig, std::shared_ptr<const IOAuthConsumerKeys> aKeys)
{
    Preferences::setPartnerSignIn(std::make_shared<PartnerSignIn>(aConfig, std::move(aKeys)));
}
}

void StartupSettings::apply()
{
    const QString path = SystemConfig::GetSettingsFileName();
    if (!QFileInfo::exists(path))
    {
        Logger::LogInformation("StartupSettings::apply", QStringLiteral("No settings file %1").arg(path));
        wireUploadLibrary();
        installSignIn(PartnerSignInConfig(), nullptr);
        return;
    }
    // A file that cannot be used is logged once there and nothing of it is taken.
    if (!SystemConfig::LoadSettings())
    {
        wireUploadLibrary();
        installSignIn(PartnerSignInConfig(), nullptr);
        return;
    }
    sharedExporterConfig().loadFromIni(path);
    QSettings settings(path, QSettings::IniFormat);
    const auto keys = std::make_shared<SettingsOAuthConsumerKeys>(settings);
    KeysAndTokens::setConsumerKeys(keys);
    PartnerSignInConfig signIn;
    signIn.load(settings);
    wireUploadLibrary();
    installSignIn(signIn, keys);
    Logger::LogInformation("StartupSettings::apply", QStringLiteral("Settings from %1").arg(path));
}

const ExporterConfig& StartupSettings::exporterConfig() { return sharedExporterConfig(); }
