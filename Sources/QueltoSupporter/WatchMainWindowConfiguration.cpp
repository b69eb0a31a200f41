// The watch window's side of its watch's configuration: what the shell hands over (watchConnected,
// setDeviceInfo, setRetryUploader, WaitingOnConfig), the preferences file (onUpdatedUserPrefs,
// WriteUserPreferences) and the configuration service's answer (onConfigServiceReply); the
// settings panel with the battery and the watch's clock (onExpandCollapseSettings, eventFilter,
// ChooseStartTab, onHandleWatchSettings, onGetBatteryInfo, the time-sync slots); and the rows of
// the export list (addExportItem, UpdateExporterOnWatch, onAddExporter, onDeleteAnExportItem).
#include "WatchMainWindow.h"

#include "ExporterTypes.h"
#include "TarrowExporterItem.h"
#include "WatchWindow/ReleaseObject.h"
#include "WatchWindow/ShellFileOutlets.h"
#include "WatchWindow/WatchAccount.h"
#include "WatchWindow/WatchFirmwareFlow.h"
#include "WatchWindow/WatchGolfWork.h"
#include "WatchWindow/WatchPageRules.h"
#include "ui_WatchMainWindow.h"

#include "Ostrel/MusicManager.h"
#include "Outbound/Workout/DateTime.h"
#include "TarrowBase/Locales.h"
#include "TarrowBase/Logger.h"
#include "TarrowBase/SystemConfig.h"
#include "TarrowCore/ConfigService.h"
#include "TarrowCore/ErrorSignaller.h"
#include "TarrowCore/NetworkProxyFactoryTarrow.h"
#include "TarrowCore/Preferences.h"
#include "TarrowExport/QueuedTarrowExporter.h"
#include "TarrowExport/RetryUploader.h"
#include "TarrowServices/UsageDataSender.h"
#include "Tether/FitnessFileInfo.h"
#include "Tether/Tether.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QEvent>
#include <QMovie>
#include <QPixmap>
#include <QThread>
#include <QTimer>

#include <memory>

namespace
{
// Battery poll interval in milliseconds. The first request fires at once from watchConnected, and
// each request re-arms the timer with this interval.
const int BATTERY_POLL_MS = 60000;
// Pixel width of a full battery fill. The charging fill is the percentage scaled to this width.
const int BATTERY_FULL_WIDTH = 24;
// The help page of a watch whose storage is broken.
const int VOLUME_BROKEN_HELP = 105;
}

void WatchMainWindow::resizeExportList(int aHeightChange)
{
    QWidget* contents = ui->scrollAreaWidgetContents;
    // The width is kept and only the height changes. Callers pass a row's height, or its negative,
    // so the scroll contents stay the height of their rows.
    contents->resize(contents->width(), contents->height() + aHeightChange);
}

void WatchMainWindow::addExportItem(int aExporterType)
{
    Logger::LogEntry("WatchMainWindow::addExportItem");
    // With no rows listed yet, the placeholder label is hidden and its height is taken off the
    // contents.
    if (iExporterItems.isEmpty())
    {
        ui->label_6->hide();
        resizeExportList(-ui->label_6->height());
    }
    // A type already listed gets no second row. This covers an add from the chooser and an enable
    // from onUpdatedUserPrefs for the same type.
    if (iExporterItems.contains(aExporterType))
    {
        Logger::LogInformation("WatchMainWindow::addExportItem",
                               QStringLiteral("Export %1 already exported").arg(aExporterType));
        return;
    }
    // The row goes into the map before UpdateExporterOnWatch runs, so that call finds it and can
    // show the web spinner.
    auto* row = new TarrowExporterItem(aExporterType, this);
    iExporterItems.insert(aExporterType, row);
    // For a type not yet enabled, this enables it in the preferences. For a type already enabled,
    // it only makes the row usable.
    UpdateExporterOnWatch(aExporterType, true);
    connect(row, &TarrowExporterItem::deleteExportItem, this, &WatchMainWindow::onDeleteAnExportItem);
    connect(row, &TarrowExporterItem::showWebPage, this, &WatchMainWindow::onShowWebPage);
    ui->widget_exportList_body->addWidget(row);
    // The contents grow by the new row's height.
    resizeExportList(row->height());
}

void WatchMainWindow::UpdateExporterOnWatch(int aExporterType, bool aEnable)
{
    const char* where = "WatchMainWindow::UpdateExporterOnWatch";
    Logger::LogInformation(where, QString::number(aEnable ? 1 : 0));
    Preferences* preferences = iWatch.preferences;
    if (!preferences)
    {
        Logger::LogInformation(where, QStringLiteral("Preferences not found"));
        return;
    }
    // Disabling writes the preferences and refreshes the retry uploader but leaves any row alone;
    // onDeleteAnExportItem removes rows.
    if (!aEnable)
    {
        preferences->DisableExporter(aExporterType);
        WriteUserPreferences();
        updateRetryUploaderDevice();
        return;
    }
    // value() gives nullptr when no row is listed for the type, and every use below checks for
    // that.
    TarrowExporterItem* row = iExporterItems.value(aExporterType);
    if (!preferences->isExporterEnabled(aExporterType))
    {
        Logger::LogInformation(where, QStringLiteral("Enable item: %1").arg(aExporterType));
        // A web service shows its spinner while the user signs in.
        const ExporterTypes::Row* type = ExporterTypes::find(aExporterType);
        if (type && type->kind == ExporterTypes::Kind::Web && row)
        {
            row->disableItem();
            row->startSpinner();
        }
        // The exporter is enabled with the window's configuration service, which is still null
        // until setDeviceInfo has run.
        preferences->EnableExporter(aExporterType, iWatch.configService);
        WriteUserPreferences();
        updateRetryUploaderDevice();
        return;
    }
    // Already enabled: the row becomes usable again. A MAP_MY_FITNESS exporter with no stored user
    // id also starts RetrieveMMFSettings.
    if (row)
        row->enableItem();
    if (aExporterType == ExporterTypes::MAP_MY_FITNESS && preferences->GetMMFUserId().isEmpty())
        RetrieveMMFSettings();
}

void WatchMainWindow::WriteUserPreferences()
{
    const char* where = "WatchMainWindow::WriteUserPreferences";
    Logger::LogEntry(where);
    // Nothing is written in PROBLEM mode or before the service is configured. In both cases the
    // change lives only in the Preferences object.
    if (iWatch.mode == PROBLEM)
    {
        Logger::LogInformation(where, QStringLiteral("Tarrow problem => don't write prefs"));
        return;
    }
    if (iWatch.configService && iWatch.configService->isConfigured())
    {
        // The whole preferences stream goes to the shell under the watch's preferences file name.
        if (iWatch.preferences)
            emit writePreferences(iWatch.session, FitnessFileInfo::getPreferencesName(),
                                  iWatch.preferences->StreamContents());
        return;
    }
    Logger::LogInformation(where, QStringLiteral("Not configured => don't write prefs"));
}

void WatchMainWindow::updateRetryUploaderDevice()
{
    // The call does nothing unless all four are present and the service is configured. Callers can
    // therefore call it at any time.
    if (iWatch.retryUploader && iWatch.preferences && iWatch.configService && iWatch.configService->isConfigured())
        iWatch.retryUploader->setDevice(iWatch.configService, iWatch.device, iWatch.preferences->getData());
}

void WatchMainWindow::RetrieveMMFSettings()
{
    if (!iWatch.preferences)
    {
        Logger::LogInformation("WatchMainWindow::RetrieveMMFSettings", QStringLiteral("No preferences object"));
        return;
    }
    Logger::LogEntry("WatchMainWindow::RetrieveMMFSettings");
    // No request is made here: only the preferences are written and the retry uploader refreshed.
    // The id itself arrives in onMMFSettingsRetrieved.
    WriteUserPreferences();
    updateRetryUploaderDevice();
}

void WatchMainWindow::watchConnected(bool isRecoveryMode)
{
    const char* where = "WatchMainWindow::watchConnected";
    Logger::LogInformation(where, QStringLiteral("isRecoveryMode=%1").arg(isRecoveryMode ? 1 : 0));
    iWatch.recoveryMode = isRecoveryMode;
    // A watch in recovery mode gets no transferring page, no footer filter and no battery polling.
    if (iWatch.recoveryMode)
        return;
    showPage(page_transferring);
    // The filter turns a press on the footer into a toggle of the settings panel (see
    // eventFilter).
    ui->frame_footer->installEventFilter(this);
    // A second call polls with the timer of the first.
    if (!iBatteryTimer)
    {
        iBatteryTimer = new QTimer(this);
        connect(iBatteryTimer, &QTimer::timeout, this, &WatchMainWindow::onGetBatteryInfo);
    }
    // start(0) fires as soon as the event loop runs. onGetBatteryInfo then re-arms the timer with
    // BATTERY_POLL_MS.
    iBatteryTimer->start(0);
}

void WatchMainWindow::setDeviceInfo(const FitnessDeviceInfo& aInfo)
{
    const char* where = "WatchMainWindow::setDeviceInfo";
    Logger::LogInformation(where, QString::fromStdWString(aInfo.getMUID()));
    // The window keeps its own copy of the description, and everything below reads that copy.
    iWatch.device = aInfo;
    const FitnessDeviceInfo& device = iWatch.device;
    // Volume problems are only logged here. onConfigServiceReply acts on the volume actions
    // through the page rules.
    if (device.getIntVolStatus() != 0)
        Logger::LogInformation(where, QStringLiteral("Internal volume problem: %1").arg(device.getIntVolStatus()));
    // An external volume problem is logged only for a watch that has mass storage.
    if (device.getExtVolStatus() != 0 && device.hasMassStorage())
        Logger::LogInformation(where, QStringLiteral("External volume problem: %1").arg(device.getExtVolStatus()));
    if (iExporter)
        iExporter->setDeviceInfo(device);
    ui->label_settings_productId->setText(QString::fromStdWString(device.getMUID()));
    ui->label_settings_softwareVersion->setText(QString::fromStdString(device.getSwVersion()));

    // Golf watches get the golf UI. Music watches get the music UI, as does any watch when the
    // SHOW-MUSIC force command is present. All others show the sports-service links page.
    if (device.isGolfDevice())
    {
        ConfigureGolfUI();
    }
    else if (device.isMusicDevice() || SystemConfig::HaveForceCommand(QStringLiteral("SHOW-MUSIC")))
    {
        ConfigureMusicUI();
        // The music thread starts only outside recovery mode and only when a music manager exists.
        if (iWatch.recoveryMode)
            Logger::LogInformation(where, QStringLiteral("Recovery => don't start MusicManager"));
        else if (iMusicManager)
            iMusicManager->thread()->start(QThread::InheritPriority);
    }
    else
    {
        ui->stackedWidget_links->setCurrentWidget(ui->page_stridely_links);
    }
    // The export pages stay disabled until onConfigServiceReply picks one and enables it.
    ui->stackedWidget_export->setEnabled(false);

    // A second call keeps the service of the first: it may already hold the configuration.
    if (iWatch.configService)
    {
        Logger::LogInformation(where, QStringLiteral("Keep ConfigService"));
        return;
    }
    // The service is built from the application version, the device, the locale and the ephemeris
    // day count. Its reply and upload errors come back to this window.
    iWatch.configService = new ConfigService(ConfigService::Params(SystemConfig::ApplicationVersion(), device,
                                                                   Locales::instance()->getLocale(),
                                                                   ConfigService::getEphemerisDays()),
                                             new NetworkProxyFactoryTarrow(nullptr), nullptr);
    connect(iWatch.configService, &ConfigService::configServiceReply, this, &WatchMainWindow::onConfigServiceReply);
    connect(iWatch.configService, &ConfigService::uploadError, this, &WatchMainWindow::onConfigServiceUploadError);
    // Preferences that came first wait for the service.
    if (iWatch.preferences)
        askForConfiguration(iWatch.preferences->getConfigUrl());
}

void WatchMainWindow::WaitingOnConfig()
{
    const char* where = "WatchMainWindow::WaitingOnConfig";
    const int page = ui->stackedWidget->currentIndex();
    // Only a window still on the empty page moves to the getting-config page. Any page already
    // shown, problem pages included, stays.
    if (page != page_null)
    {
        Logger::LogInformation(where, QStringLiteral("Stay in state %1").arg(page));
        return;
    }
    Logger::LogInformation(where, QStringLiteral("Connecting => Waiting on config"));
    setPage(page_getting_config);
}

void WatchMainWindow::setRetryUploader(RetryUploader* aRetryUploader)
{
    Logger::LogInformation("WatchMainWindow::setRetryUploader", iWatch.muid());
    // The uploader is borrowed from the shell. updateRetryUploaderDevice hands it the device only
    // once the service is configured.
    iWatch.retryUploader = aRetryUploader;
    updateRetryUploaderDevice();
}

void WatchMainWindow::askForConfiguration(const QString& aUrl)
{
    Logger::LogInformation("WatchMainWindow::onUpdatedUserPrefs",
                           QStringLiteral("Get ConfigService. URL: %1").arg(aUrl));
    // Callers make sure the service exists. The reply arrives in onConfigServiceReply.
    iWatch.configService->getConfiguration(aUrl);
    setPage(page_getting_config);
}

void WatchMainWindow::onUpdatedUserPrefs(SessionID aID, QByteArray aPrefsFile)
{
    if (aID != iWatch.session)
        return;
    const char* where = "WatchMainWindow::onUpdatedUserPrefs";
    Logger::LogEntry(where);
    // The previous preferences object is released before the new file replaces it.
    releasePreferences();
    iWatch.preferences = new Preferences(iWatch.session, aPrefsFile);
    Preferences* preferences = iWatch.preferences;

    QString address = preferences->getConfigUrl();
    const QString defaultAddress = SystemConfig::GetDefaultConfigUrl();
    const bool empty = address.isEmpty();
    // An empty address is replaced by the default and written back. So is an address other than
    // the default while the UPDATE-CONFIG-URL command is forced. The write happens only once
    // configured, so on a first connection the replacement stays in memory.
    if (empty || (address != defaultAddress && SystemConfig::HaveForceCommand(QStringLiteral("UPDATE-CONFIG-URL"))))
    {
        Logger::LogInformation(where, QStringLiteral("Set default ConfigURL: %1 (%2)")
                                          .arg(defaultAddress,
                                               empty ? QStringLiteral("was empty") : QStringLiteral("forced update")));
        preferences->setConfigUrl(defaultAddress);
        address = defaultAddress;
        WriteUserPreferences();
    }

    // With no service yet, setDeviceInfo asks later. A service with no address yet asks now with
    // this one. A service that already has an address only refreshes the retry uploader.
    if (!iWatch.configService)
        Logger::LogInformation(where, QStringLiteral("No ConfigService yet => ask once the watch is described"));
    else if (iWatch.configService->getConfigUrl().isEmpty())
        askForConfiguration(address);
    else
        updateRetryUploaderDevice();

    // In recovery mode the configuration is still requested, but no signals, rows or buttons are
    // set from the preferences.
    if (iWatch.recoveryMode)
    {
        Logger::LogInformation(where, QStringLiteral("In Recovery mode, ignore user preferences"));
        return;
    }
    connect(preferences, &Preferences::ShowWebPage, this, &WatchMainWindow::onShowWebPage);
    connect(preferences, &Preferences::ErrorRetrievingTokens, this, &WatchMainWindow::onErrorRetrievingTokens);
    connect(preferences, &Preferences::RetrievedTokens, this, &WatchMainWindow::onRetrievedTokens);

    Logger::LogInformation(where, QStringLiteral("Watch name: %1").arg(preferences->GetWatchName()));
    // Every enabled exporter type gets one row, and types already listed are skipped.
    for (const ExporterTypes::Row& row : ExporterTypes::rows())
    {
        if (!preferences->isExporterEnabled(row.number))
            continue;
        Logger::LogInformation(where, QStringLiteral("Exporter %1 enabled").arg(row.number));
        if (iExporterItems.contains(row.number))
            Logger::LogInformation(where, QStringLiteral("Already exported"));
        else
            addExportItem(row.number);
    }

    // The radio buttons' slots are connected: a changed choice is written back to the watch.
    if (preferences->GetSyncTimeToPC())
    {
        Logger::LogInformation(where, QStringLiteral("Sync with PC"));
        ui->radioButton->setChecked(true);
    }
    else
    {
        Logger::LogInformation(where, QStringLiteral("Do not sync with PC"));
        ui->radioButton_2->setChecked(true);
    }
    if (preferences->GetSendAnonymousData())
        ui->radioButton_anon_1->setChecked(true);
    else
        ui->radioButton_anon_0->setChecked(true);

    setUserName(preferences->GetWatchName());

    // The account row is shown, with page 0 of its stack for a watch that has joined and page 1
    // otherwise.
    ui->stridely_account->show();
    if (preferences->isExporterEnabled(ExporterTypes::STRIDELY))
    {
        Logger::LogInformation(where, QStringLiteral("StridelyActivity enabled"));
        ui->stackedWidget_stridely_account->setCurrentIndex(0);
    }
    else
    {
        ui->stackedWidget_stridely_account->setCurrentIndex(1);
    }
    // Any running account spinner stops now that the preferences are known.
    if (iAccountSpinner)
        iAccountSpinner->stop();

    ChooseStartTab();
}

void WatchMainWindow::onConfigServiceReply(bool aOk)
{
    const char* where = "WatchMainWindow::onConfigServiceReply";
    Logger::LogInformation(
        where, QStringLiteral("Config service result: %1").arg(aOk ? QStringLiteral("OK") : QStringLiteral("ERROR")));
    // Without preferences the reply is dropped, so no page, firmware check or usage data follows.
    if (!iWatch.preferences)
    {
        Logger::LogInformation(where, QStringLiteral("Preferences not set"));
        return;
    }
    ConfigService* service = iWatch.configService;
    if (!service)
        return;
    // A failure is reported with CONFIG_SERVICE_FAILED and the address, and nothing else runs: no
    // page change, firmware check or usage data.
    if (!aOk)
    {
        Logger::LogError(0, where,
                         QStringLiteral("Failed to init ConfigService from: %1").arg(service->getConfigUrl()));
        ErrorSignaller::instance()->report(service->getMUID(), CONFIG_SERVICE_FAILED, service->getConfigUrl());
        return;
    }
    setGolfLinks();

    // The server's program and environment facts go to the page rules, which pick the flag image
    // and an optional window title.
    WatchPageRules::Server server;
    server.beta = service->isProgram(QStringLiteral("beta"), &server.program);
    server.prod = service->isEnvironment(QStringLiteral("prod"));
    server.preprod = service->isEnvironment(QStringLiteral("preprod"));
    server.environment = service->getConfigValue(QStringLiteral("env"));
    const WatchPageRules::ServerLook look = WatchPageRules::serverLook(server);
    ui->label_serverFlag->setPixmap(QPixmap(look.flag));
    if (!look.title.isEmpty())
        setWindowTitle(look.title);

    // From recovery, both volume actions and the joined flag, the rules return a stop. A negative
    // page means the watch carries on normally.
    WatchPageRules::Configured watch;
    watch.recovery = iWatch.recoveryMode;
    watch.internalVolume = iWatch.device.getIntVolAction();
    watch.externalVolume = iWatch.device.getExtVolAction();
    watch.stridelyEnabled = iWatch.preferences->isExporterEnabled(ExporterTypes::STRIDELY);
    const WatchPageRules::Stop stop = WatchPageRules::afterConfiguration(watch);
    if (stop.page >= 0)
    {
        ui->label_watchName->hide();
        setPage(stop.page);
        // iWatch.mode reads PROBLEM for the duration of setFixedSize, then takes the stop's own
        // mode.
        iWatch.mode = PROBLEM;
        setFixedSize(minimumSize());
        iWatch.mode = stop.mode;
        // The broken-volume page gets the help link for VOLUME_BROKEN_HELP appended to its text.
        if (stop.page == page_volBroken)
            ui->label_problemText_volBroken->setText(ui->label_problemText_volBroken->text()
                                                     + getMoreHelpLink(VOLUME_BROKEN_HELP));
    }
    else
    {
        setSettingsButtonsEnabled(true);
        setPage(page_transferring);
        // A non-empty exporter_management value means the service offers web exporters. Together
        // with the golf flag, this picks one of three export pages.
        const bool webExporters = !service->getConfigValue(QString::fromLatin1(CSKey::exporter_management)).isEmpty();
        switch (WatchPageRules::exportPage(iWatch.device.isGolfDevice(), webExporters))
        {
        case WatchPageRules::GOLF_EXPORTS: ui->stackedWidget_export->setCurrentWidget(ui->page_golf); break;
        case WatchPageRules::WEB_EXPORTERS: ui->stackedWidget_export->setCurrentWidget(ui->page_webExporters); break;
        case WatchPageRules::EXPORTER_LIST: ui->stackedWidget_export->setCurrentWidget(ui->page_list); break;
        }
        ui->stackedWidget_export->setEnabled(true);

        if (iWatch.device.updateRTC())
        {
            // The watch's UTC is now plus the service's server time difference, in seconds. For
            // example, now 1000 with a difference of -30 sets 970.
            const int watchTime = static_cast<int>(QDateTime::currentSecsSinceEpoch())
                                  + static_cast<qint32>(service->getServerTimeDiff());
            if (iTether)
                iTether->onSetTime(iWatch.session, watchTime);
            Logger::LogInformation(where,
                                   QStringLiteral("Setting UTC to %1 (%2)")
                                       .arg(QString::fromStdString(Util::DateTime(watchTime, 0).toIsoString(false)))
                                       .arg(watchTime));
        }
        // First the exporter gets its own copy of the service, then the shell is told the watch is
        // configured.
        handConfigurationToExporter();
        emit watchConfigured(iWatch.session, service);
        // The queued uploader is made on the first successful reply only, and later replies keep
        // it.
        if (!iFileOutlets->queuedUploader())
        {
            auto* queue = new QueuedUploader(iUploader, service, iWatch.device, this);
            connect(queue, &QueuedUploader::uploadResult, this, &WatchMainWindow::onQueuedUploadResult);
            iFileOutlets->setQueuedUploader(queue);
        }
        updateRetryUploaderDevice();
    }

    // The firmware check runs after both a stop page and a normal configuration.
    iFirmware->check();
    // Usage data is sent on each successful reply until one send succeeds. onUsageDataSent sets
    // iUsageDataSent only on result 0.
    if (!iUsageDataSent)
    {
        auto* usageData = new UsageDataSender(service, this);
        connect(usageData, &UsageDataSender::dataSent, this, &WatchMainWindow::onUsageDataSent);
        usageData->Send(QCoreApplication::applicationVersion(), iWatch.preferences->getData(), iWatch.device, false);
    }
}

void WatchMainWindow::handConfigurationToExporter()
{
    if (!iExporter)
        return;
    // Made here, read there once, and released back here: the window's own service may change
    // meanwhile without the exporter's thread seeing it.
    ConfigService* copy = nullptr;
    // createOrCloneTo fills copy. The shared pointer's deleter calls deleteLater once the last
    // copy of the lambda, and with it handed, is destroyed after the queued call.
    iWatch.configService->createOrCloneTo(copy);
    const std::shared_ptr<ConfigService> handed(copy, [](ConfigService* aCopy) { aCopy->deleteLater(); });
    QueuedTarrowExporter* exporter = iExporter;
    const SessionID id = iWatch.session;
    // The lambda runs through the exporter's event loop and captures the exporter, id and copy by
    // value, so no window field is read there.
    QMetaObject::invokeMethod(
        iExporter, [exporter, id, handed]() { exporter->onSetConfigService(id, handed.get()); }, Qt::QueuedConnection);
}

void WatchMainWindow::onConfigServiceUploadError(QString aError)
{
    Logger::LogError(0, "WatchMainWindow::onConfigServiceUploadError", aError);
}

void WatchMainWindow::onUsageDataSent(int aResult)
{
    Logger::LogInformation("WatchMainWindow::onUsageDataSent", QString::number(aResult));
    // The sender is released whatever the result. Only 0 counts as sent, so any other result leads
    // to a new send on the next configuration reply.
    releaseObject(qobject_cast<UsageDataSender*>(sender()));
    if (aResult == 0)
        iUsageDataSent = true;
}

void WatchMainWindow::onPopulateExportersSent(int aResult)
{
    Logger::LogInformation("WatchMainWindow::onPopulateExportersSent", QStringLiteral("Reply %1").arg(aResult));
    releaseObject(qobject_cast<UsageDataSender*>(sender()));
    // Whatever the reply, populating the exporters ends with a restart being required.
    SetRestartRequired();
}

void WatchMainWindow::onExpandCollapseSettings()
{
    const char* where = "WatchMainWindow::onExpandCollapseSettings";
    Logger::LogEntry(where);
    if (iWatch.recoveryMode)
        return;
    Preferences* preferences = iWatch.preferences;
    // The window counts as expanded whenever it is taller than its minimum height.
    if (height() > minimumHeight())
    {
        Logger::LogInformation(where, QStringLiteral("Minimize"));
        minimizeWindow();
        // A golf course update collapses the window itself: that is no choice of the user's.
        if (preferences && !(iGolf->state().golfUpdate && iWatch.device.isQuenwickDevice()))
        {
            preferences->SetWatchWindowMinimized(true);
            WriteUserPreferences();
        }
        return;
    }
    Logger::LogInformation(where, QStringLiteral("Maximize"));
    maximizeWindow();
    // An expand by the user is stored as not minimised and written back.
    if (preferences)
    {
        preferences->SetWatchWindowMinimized(false);
        WriteUserPreferences();
    }
}

bool WatchMainWindow::eventFilter(QObject* aWatched, QEvent* aEvent)
{
    if (!aWatched || !aEvent)
    {
        Logger::LogInformation("WatchMainWindow::eventFilter", QStringLiteral("Invalid parameters passed"));
        return false;
    }
    // Only mouse presses on the footer are consumed, and every other event passes on.
    if (aWatched == ui->frame_footer && aEvent->type() == QEvent::MouseButtonPress)
    {
        onExpandCollapseSettings();
        return true;
    }
    return false;
}

void WatchMainWindow::ChooseStartTab()
{
    Logger::LogEntry("WatchMainWindow::ChooseStartTab");
    Preferences* preferences = iWatch.preferences;
    const bool enabled = joinedStridely();
    // Nothing changes without preferences, or while the watch has not joined and the profile is
    // still the default one.
    if (!preferences || !(enabled || !iUserProfile.isDefault))
        return;
    const bool adult = WatchAccount::isAdult(iUserProfile.dateOfBirth, QDate::currentDate());
    // An adult who has not joined sees tab 0 with the window expanded. A music watch sees tab 1.
    // Otherwise the window expands only when the preferences don't ask for it to open minimised.
    if (adult && !enabled)
    {
        ui->watchTabs->setCurrentIndex(0);
        maximizeWindow();
        return;
    }
    if (iWatch.device.isMusicDevice())
    {
        ui->watchTabs->setCurrentIndex(1);
        maximizeWindow();
        return;
    }
    if (!preferences->OpenWatchWindowMinimized())
        maximizeWindow();
}

void WatchMainWindow::showBatteryFill(int aWidth)
{
    const QPixmap fill(QStringLiteral(":/battery/resources/watchWindow/watchBattery_fillTemplate.png"));
    // A width of zero or less, or a template image that fails to load, clears the fill.
    if (aWidth <= 0 || fill.isNull())
    {
        ui->label_batteryFill->setPixmap(QPixmap());
        return;
    }
    // Height in proportion, but a sliver of charge stays one pixel high rather than vanishing.
    const int height = qMax(1, fill.height() * aWidth / fill.width());
    ui->label_batteryFill->setPixmap(fill.scaled(aWidth, height, Qt::IgnoreAspectRatio, Qt::FastTransformation));
}

void WatchMainWindow::onHandleWatchSettings(SessionID aID, SessionSettings aSettings)
{
    if (aID != iWatch.session)
        return;
    const char* where = "WatchMainWindow::onHandleWatchSettings";
    Logger::LogEntry(where);
    if (aSettings.hasBatteryInfo())
    {
        const int percent = aSettings.getBatteryPercent();
        Logger::LogInformation(where, QString::number(percent));
        Logger::LogInformation(where, QString::number(aSettings.getBatteryCharging() ? 1 : 0));
        if (aSettings.getBatteryCharging())
        {
            // percent × 0.24 in whole pixels, without the rounding of a binary fraction.
            const int width = qBound(0, percent, 100) * BATTERY_FULL_WIDTH / 100;
            Logger::LogInformation(where, QString::number(width));
            showBatteryFill(width);
        }
        else
        {
            // Not charging is treated as fully charged: polling stops, page_ready moves on to
            // page_ready_2 and the fill is drawn full.
            Logger::LogInformation(where, QStringLiteral("Battery fully charged"));
            if (iBatteryTimer)
                iBatteryTimer->stop();
            if (ui->stackedWidget->currentIndex() == page_ready)
                setPage(page_ready_2);
            showBatteryFill(BATTERY_FULL_WIDTH);
        }
    }
    if (aSettings.hasTime())
    {
        // During a firmware update the clock is left alone. Battery information above is still
        // handled.
        if (iFirmware->isUpdating())
        {
            Logger::LogInformation(where, QStringLiteral("Firmware update in progress => don't update time"));
            return;
        }
        const qint64 watchSecs = aSettings.getTime();
        Logger::LogInformation(where, QString::number(watchSecs));
        const QDateTime now = QDateTime::currentDateTime();
        const QDateTime watch = QDateTime::fromSecsSinceEpoch(watchSecs);
        Logger::LogInformation(where, now.toString(Qt::TextDate));
        Logger::LogInformation(where, watch.toString(Qt::TextDate));
        // The computer's wall clock read as UTC, less the watch's UTC clock: the offset that makes
        // the watch show the computer's time.
        const QDateTime nowFieldsAsUtc(now.date(), now.time(), Qt::UTC);
        // For example, a computer clock at 10:00 in UTC+2 (08:00 UTC) and a watch at 08:00 UTC
        // give an offset of 7200.
        const qint64 offset = nowFieldsAsUtc.toSecsSinceEpoch() - watchSecs;
        Logger::LogInformation(where, QString::number(offset));
        // The offset is sent, with a UTC of 0, only in PC-sync mode. A negative offset passes
        // through qint32 to uint and keeps its bits.
        if (ui->radioButton->isChecked())
            emit setTimeOnWatch(iWatch.session, 0, static_cast<uint>(static_cast<qint32>(offset)));
    }
}

void WatchMainWindow::onGetBatteryInfo()
{
    Logger::LogEntry("WatchMainWindow::onGetBatteryInfo");
    // Every poll re-arms the timer with the full interval, so the first poll after start(0) sets
    // the one-minute rhythm.
    if (iBatteryTimer)
        iBatteryTimer->start(BATTERY_POLL_MS);
    // The same request object is reused for every poll, and the reply arrives in
    // onHandleWatchSettings.
    iBatteryRequest.retreiveBatteryInfo();
    emit getWatchSettings(iWatch.session, iBatteryRequest);
}

void WatchMainWindow::onTimePCSyncMode(bool aChecked)
{
    Logger::LogInformation("WatchMainWindow::onTimePCSyncMode", QString::number(aChecked ? 1 : 0));
    if (!iWatch.preferences)
        return;
    iWatch.preferences->SetSyncTimeToPC(aChecked);
    WriteUserPreferences();
}

void WatchMainWindow::onTimeManualSyncMode(bool aChecked)
{
    Logger::LogInformation("WatchMainWindow::onTimeManualSyncMode", QString::number(aChecked ? 1 : 0));
    if (!iWatch.preferences)
        return;
    // Manual sync stores the inverse of the PC-sync flag in the same setting.
    iWatch.preferences->SetSyncTimeToPC(!aChecked);
    WriteUserPreferences();
}

void WatchMainWindow::onAddExporter(int aExporterType)
{
    Logger::LogEntry("WatchMainWindow::onAddExporter");
    addExportItem(aExporterType);
}

void WatchMainWindow::onDeleteAnExportItem(int aExportItem)
{
    const char* where = "WatchMainWindow::onDeleteAnExportItem";
    // value() gives nullptr for a type with no row, so a second delete for the same type is only
    // logged.
    TarrowExporterItem* row = iExporterItems.value(aExportItem);
    if (!row)
    {
        Logger::LogInformation(where, QStringLiteral("Exporter item %1 does not exist").arg(aExportItem));
        return;
    }
    Logger::LogInformation(where, QString::number(aExportItem));
    // The height is read before the row goes, so the list can shrink by exactly that amount.
    const int height = row->height();
    // The row is inside its own button's click: it leaves the list now and is deleted once
    // that click has returned.
    ui->widget_exportList_body->removeWidget(row);
    row->hide();
    releaseObject(row);
    iExporterItems.remove(aExportItem);
    // The exporter is switched off in the preferences, which are written back when configured.
    // Without preferences, only the row goes.
    UpdateExporterOnWatch(aExportItem, false);
    resizeExportList(-height);
}
