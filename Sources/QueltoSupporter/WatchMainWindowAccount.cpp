// The watch window's side of its watch's account with the sports service: joining it
// (onJoinQueltoStridely, the join request's results, onCancelStridelyRegistration), the account's
// user settings (RetrieveStridelySettings and their results, onUpdateWatchSettings with the age
// rule), the account link and page, and the two MapMyFitness results; and the help, privacy and
// apps-and-exporting pages with the anonymous-data switch. The account's state and rules are the
// account helper's.
#include "WatchMainWindow.h"

#include "ExporterTypes.h"
#include "WatchWindow/WatchAccount.h"
#include "ui_WatchMainWindow.h"

#include "TarrowBase/Locales.h"
#include "TarrowBase/Logger.h"
#include "TarrowBase/SystemConfig.h"
#include "TarrowCore/ConfigService.h"
#include "TarrowCore/Preferences.h"
#include "TarrowServices/GetUserRequestStridely.h"
#include "TarrowServices/JoinStridelyRequest.h"
#include "TarrowServices/UsageDataSender.h"

#include <QCoreApplication>

namespace
{
// The account row's states (showAccountState).
const int ROW_CONNECT = 0;
// ROW_HIDDEN is the row state for an underage user (HIDE_JOIN), ROW_JOINING the one shown while a
// join request runs, and ROW_ACCOUNT the one shown once registration has completed.
const int ROW_HIDDEN = 1;
const int ROW_JOINING = 2;
const int ROW_ACCOUNT = 3;
}

bool WatchMainWindow::joinedStridely() const
{
    // Without a preferences object the watch counts as not joined, so the link-click and start-tab
    // rules treat it like a watch that has yet to join.
    return iWatch.preferences && iWatch.preferences->isExporterEnabled(ExporterTypes::STRIDELY);
}

void WatchMainWindow::onJoinQueltoStridely()
{
    Logger::LogEntry("WatchMainWindow::onJoinQueltoStridely");
    // A join still running ends first: its cancellation offers "Connect", which the new one
    // turns into "CANCEL" at once.
    iAccount->cancelJoin();
    showAccountState(ROW_JOINING);
    // The account helper makes the request, so cancelJoin and ended() can later find it. Each
    // result slot below hands it back through ended().
    JoinStridelyRequest* request = iAccount->makeJoinRequest(this);
    connect(request, &JoinStridelyRequest::showWebPage, this, &WatchMainWindow::onShowWebPage);
    connect(request, &JoinStridelyRequest::stridelyTokensRetrieved, this, &WatchMainWindow::onSaveStridelyTokens);
    connect(request, &JoinStridelyRequest::stridelyRegistrationError, this,
            &WatchMainWindow::onStridelyRegistrationError);
    connect(request, &JoinStridelyRequest::stridelyRegistrationComplete, this,
            &WatchMainWindow::onStridelyRegistrationComplete);
    connect(request, &JoinStridelyRequest::stridelyRegistrationCancelled, this,
            &WatchMainWindow::onStridelyRegistrationCancelled);
    // The registration reads the configuration service, the profile last stored by
    // onUpdateWatchSettings and the device description. iUserProfile is still the default profile
    // if no profile has arrived yet.
    request->StartRegistration(iWatch.configService, iUserProfile, iWatch.device);
}

void WatchMainWindow::onCancelStridelyRegistration()
{
    Logger::LogEntry("WatchMainWindow::onCancelStridelyRegistration");
    iAccount->cancelJoin();
}

void WatchMainWindow::onSaveStridelyTokens(SessionID aID, QString& aToken, QString& aSecret)
{
    // Tokens for another session are dropped. So are tokens that arrive before the preferences
    // file, because there is nowhere to store them.
    if (aID != iWatch.session || !iWatch.preferences)
        return;
    Logger::LogEntry("WatchMainWindow::onSaveStridelyTokens");
    iWatch.preferences->SaveStridelyTokens(aToken, aSecret);
    // On a golf watch, auto-open is switched off before the write, so both changes reach the watch
    // in one preferences file. WriteUserPreferences writes nothing in PROBLEM mode or before
    // configuration, and the change then stays only in memory.
    if (iWatch.device.isGolfDevice())
        iWatch.preferences->SetStridelyAutoOpen(false);
    WriteUserPreferences();
}

void WatchMainWindow::onStridelyRegistrationComplete(SessionID aID)
{
    if (aID != iWatch.session)
        return;
    Logger::LogEntry("WatchMainWindow::onStridelyRegistrationComplete");
    // Let go now: the "CANCEL" button may stay on view, and a press then finds no request.
    iAccount->ended(qobject_cast<JoinStridelyRequest*>(sender()));
    // When the helper says this mode populates exporters, usage data is sent with the last flag
    // true and the method stops there. onPopulateExportersSent then asks for a restart instead of
    // showing the account row.
    if (WatchAccount::populatesExporters(iWatch.mode))
    {
        auto* usageData = new UsageDataSender(iWatch.configService, this);
        connect(usageData, &UsageDataSender::dataSent, this, &WatchMainWindow::onPopulateExportersSent);
        // A missing preferences object sends default preference data rather than stopping the
        // send.
        const PreferenceData data = iWatch.preferences ? iWatch.preferences->getData() : PreferenceData();
        usageData->Send(QCoreApplication::applicationVersion(), data, iWatch.device, true);
        return;
    }
    // In the normal case the row shows the account and the retry uploader gets the new
    // preferences. The user settings are then fetched, and the golf manifest and course summary
    // are read again for this session.
    showAccountState(ROW_ACCOUNT);
    updateRetryUploaderDevice();
    RetrieveStridelySettings();
    emit readManifest(iWatch.session);
    emit readCourseSummary(iWatch.session);
}

void WatchMainWindow::onStridelyRegistrationCancelled(SessionID aID)
{
    if (aID != iWatch.session)
        return;
    Logger::LogEntry("WatchMainWindow::onStridelyRegistrationCancelled");
    iAccount->ended(qobject_cast<JoinStridelyRequest*>(sender()));
    // A cancelled join offers Connect again.
    showAccountState(ROW_CONNECT);
}

void WatchMainWindow::onStridelyRegistrationError(SessionID aID)
{
    if (aID != iWatch.session)
        return;
    Logger::LogEntry("WatchMainWindow::onStridelyRegistrationError");
    iAccount->ended(qobject_cast<JoinStridelyRequest*>(sender()));
    // If the window went away while the dialog was open, nothing more of it may be touched, so the
    // method returns before it sets the row.
    if (!showMessageDialog(tr("Stridely registration problem"), tr("There was a problem setting up Stridely account")))
        return;
    showAccountState(ROW_CONNECT);
}

void WatchMainWindow::RetrieveStridelySettings()
{
    const char* where = "WatchMainWindow::RetrieveStridelySettings";
    // Without preferences no request is made. FETCH_SETTINGS in onUpdateWatchSettings then leaves
    // the settings unfetched.
    if (!iWatch.preferences)
    {
        Logger::LogInformation(where, QStringLiteral("No preferences object"));
        return;
    }
    Logger::LogEntry(where);
    // All three results are connected to this window, and each of those slots releases the request
    // with ended(sender()).
    GetUserRequestStridely* request = iAccount->makeSettingsRequest(this);
    connect(request, &GetUserRequestStridely::stridelyUserRetrieved, this,
            &WatchMainWindow::onStridelySettingsRetrieved);
    connect(request, &GetUserRequestStridely::stridelyUserFailure, this, &WatchMainWindow::onStridelySettingsFailure);
    connect(request, &GetUserRequestStridely::stridelyUserMissing, this, &WatchMainWindow::onStridelySettingsMissing);
    request->GetUserProfile();
}

void WatchMainWindow::onStridelySettingsRetrieved(SessionID aID, UserProfile aProfile, QString aEmail)
{
    if (aID != iWatch.session)
        return;
    const char* where = "WatchMainWindow::onStridelySettingsRetrieved";
    // The helper records that the settings arrived and returns the text shown as the account id.
    // The log carries both that text and the raw address.
    const QString email = iAccount->settingsArrived(aEmail);
    Logger::LogInformation(where, QStringLiteral("Email: %1 (%2)").arg(email, aEmail));
    iAccount->ended(sender());
    ui->label_stridely_account_id->setText(email);
    // The window's profile changes when the content hub reports the written one back.
    if (WatchAccount::profileToWrite(aProfile, iUserProfile))
    {
        Logger::LogInformation(where, QStringLiteral("User profile changed write to watch required"));
        // The profile is sent for writing through the shell, keyed by session. The window's own
        // iUserProfile is left unchanged here.
        emit saveStridelyProfile(iWatch.session, aProfile);
    }
    else
    {
        Logger::LogInformation(where, QStringLiteral("User profile write not required"));
    }
}

void WatchMainWindow::onStridelySettingsFailure(SessionID aSessionID)
{
    if (aSessionID != iWatch.session)
        return;
    Logger::LogError(0, "WatchMainWindow::onStridelySettingsFailure",
                     QStringLiteral("Failed to retrieve Stridely settings for %1 => timeout").arg(iWatch.muid()));
    iAccount->ended(sender());
    // A failed fetch switches the window to the network problem page with no reason text.
    setToNetworkProblemMode(QString());
}

void WatchMainWindow::onStridelySettingsMissing(SessionID aSessionID)
{
    if (aSessionID != iWatch.session)
        return;
    Logger::LogEntry("WatchMainWindow::onStridelySettingsMissing");
    iAccount->ended(sender());
    // The service has no such user, so the exporter is switched off, written back and handed to
    // the retry uploader when preferences exist. The row offers Connect in either case.
    if (iWatch.preferences)
    {
        iWatch.preferences->DisableExporter(ExporterTypes::STRIDELY);
        WriteUserPreferences();
        updateRetryUploaderDevice();
    }
    showAccountState(ROW_CONNECT);
    ChooseStartTab();
}

void WatchMainWindow::onUpdateWatchSettings(SessionID aID, UserProfile aProfile)
{
    if (aID != iWatch.session)
        return;
    const char* where = "WatchMainWindow::onUpdateWatchSettings";
    Logger::LogEntry(where);
    // The profile is stored even without preferences, so the later age checks in onStridelyURL and
    // ChooseStartTab can use it.
    iUserProfile = aProfile;
    if (!iWatch.preferences)
        Logger::LogInformation(where, QStringLiteral("No preferences"));
    // Age is judged against today's date on every call, so the answer can change between
    // connections.
    const bool adult = WatchAccount::isAdult(aProfile.dateOfBirth, QDate::currentDate());
    // The helper picks one of four outcomes from joined, already fetched and adult. Both fetch
    // cases return before ChooseStartTab, while both join cases fall through to it.
    switch (WatchAccount::afterProfile(joinedStridely(), iAccount->settingsRetrieved(), adult))
    {
    case WatchAccount::FETCH_SETTINGS:
        ui->pushButton_stridelyLink->setEnabled(true);
        RetrieveStridelySettings();
        return;
    case WatchAccount::SETTINGS_FETCHED:
        ui->pushButton_stridelyLink->setEnabled(true);
        Logger::LogInformation(where, QStringLiteral("Already retrieved Stridely settings"));
        return;
    case WatchAccount::OFFER_JOIN:
        Logger::LogInformation(where, QStringLiteral("User not underage"));
        ui->pushButton_stridelyLink->setEnabled(true);
        showAccountState(ROW_CONNECT);
        break;
    case WatchAccount::HIDE_JOIN:
        Logger::LogInformation(where, QStringLiteral("User underage"));
        showAccountState(ROW_HIDDEN);
        break;
    }
    ChooseStartTab();
}

void WatchMainWindow::onStridelyURL()
{
    Logger::LogEntry("WatchMainWindow::onStridelyURL");
    const bool adult = WatchAccount::isAdult(iUserProfile.dateOfBirth, QDate::currentDate());
    // An adult who has not joined is offered the join flow, and a joined watch opens its account
    // page. NO_LINK does nothing.
    switch (WatchAccount::afterLinkClick(joinedStridely(), adult))
    {
    case WatchAccount::OPEN_ACCOUNT_PAGE: onOpenStridelyURL(); break;
    case WatchAccount::JOIN: onJoinQueltoStridely(); break;
    case WatchAccount::NO_LINK: break;
    }
}

void WatchMainWindow::onOpenStridelyURL()
{
    Logger::LogEntry("WatchMainWindow::onOpenStridelyURL");
    // The address is built from the configuration service and the account id currently shown in
    // the label. An empty result opens nothing.
    const QString address = WatchAccount::accountPage(iWatch.configService, ui->label_stridely_account_id->text());
    if (!address.isEmpty())
        emit showWebPage(address);
}

void WatchMainWindow::onMMFSettingsRetrieved(SessionID aID, QString aUserId)
{
    if (aID != iWatch.session)
        return;
    Logger::LogEntry("WatchMainWindow::onMMFSettingsRetrieved");
    // The request is released before the preferences check, so it goes even when no id is stored.
    iAccount->ended(sender());
    // A user id once stored stays.
    if (!iWatch.preferences || !iWatch.preferences->GetMMFUserId().isEmpty())
        return;
    // The new id is written back to the watch and handed to the retry uploader along with the
    // other preference data.
    iWatch.preferences->SetMMFUserId(aUserId);
    WriteUserPreferences();
    updateRetryUploaderDevice();
}

void WatchMainWindow::onMMFSettingsFailure(SessionID aSessionID)
{
    if (aSessionID != iWatch.session)
        return;
    Logger::LogError(0, "WatchMainWindow::onMMFSettingsFailure",
                     QStringLiteral("Failed to retrieve MMF settings for %1 => problem").arg(iWatch.muid()));
    iAccount->ended(sender());
    // A failed fetch switches the window to the network problem page with no reason text.
    setToNetworkProblemMode(QString());
}

// ---- Help, links and the anonymous-data switch ----

void WatchMainWindow::onPushButtonSupportClicked()
{
    Logger::LogEntry("WatchMainWindow::onPushButtonSupportClicked");
    // A translation gives the page of its language.
    emit showWebPage(tr("https://support.quelto.example/app/answers/list/p/2679/locale/en_US"));
}

void WatchMainWindow::onAnonymousTabClicked()
{
    const char* where = "WatchMainWindow::onAnonymousTabClicked";
    Logger::LogEntry(where);
    // Without preferences, the click changes only the buttons and nothing is stored.
    if (!iWatch.preferences)
        return;
    // The row's two buttons are exclusive: after a click of either, "Yes" tells the choice.
    const bool send = ui->radioButton_anon_1->isChecked();
    Logger::LogInformation(where, QStringLiteral("Anonymous uploads= %1").arg(send ? 1 : 0));
    iWatch.preferences->SetSendAnonymousData(send);
    WriteUserPreferences();
}

void WatchMainWindow::onMoreInforAnonUploads()
{
    const ConfigService* service = iWatch.configService;
    // Links open only once the configuration service is configured; before that, the click does
    // nothing.
    if (!service || !service->isConfigured())
        return;
    const char* where = "WatchMainWindow::onMoreInforAnonUploads";
    // The privacy address depends on the service's environment and the current locale. An
    // environment without one is only logged.
    const QString address = SystemConfig::GetPrivacyUrl(service->getEnvironment(), Locales::instance()->getLocale());
    if (address.isEmpty())
    {
        Logger::LogInformation(where, QStringLiteral("No privacy page for %1").arg(service->getEnvironment()));
        return;
    }
    Logger::LogInformation(where, address);
    emit showWebPage(address);
}

void WatchMainWindow::onOpenWebExporters()
{
    const ConfigService* service = iWatch.configService;
    if (!service || !service->isConfigured())
        return;
    // The exporter management address is one of the service's URLs. An empty one means this
    // environment offers none, and nothing opens.
    const QString address = service->getServiceUrl(QString::fromLatin1(CSKey::exporter_management));
    if (address.isEmpty())
        return;
    Logger::LogInformation("WatchMainWindow::onOpenWebExporters", address);
    emit showWebPage(address);
}
