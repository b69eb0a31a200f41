/*
 * Runs the first-use wizard for one watch as a stack of pages. The user gives the watch name,
 * passes a date-of-birth check with an under-13 branch and makes the anonymous-data choice. A
 * sign-in step follows, whose registration request opens a web page and reports tokens and
 * completion by signal. The choices build up in a Preferences object and in the profile received
 * by onUpdateWatchSettings. The profile goes out through setUserProfile once a birth date is
 * checked; the preferences go out through writePreferences only when registration completes. Golf
 * watches swap in their own sign-in, under-13 and done pages, and Return presses each page's main
 * button.
 */
#include "DialogFirstUseWatch.h"

#include "ExporterTypes.h"
#include "ui_DialogFirstUseWatch.h"

#include "TarrowBase/Logger.h"
#include "TarrowCore/ConfigService.h"
#include "TarrowCore/Preferences.h"
#include "TarrowCore/TarrowHelper.h"
#include "TarrowServices/JoinStridelyRequest.h"
#include "Tether/FitnessFileInfo.h"

#include <QKeyEvent>
#include <QMessageBox>
#include <QPixmap>
#include <QPointer>
#include <QRegExpValidator>
#include <QTimer>
#include <QUrl>

namespace
{
// The done page closes itself one minute after the preferences are sent, through onExitFirstUse.
const int AUTO_CLOSE_MS = 60000;
const int AGE_LIMIT_YEARS = 13;
// The year selector holds this year and the 110 before it, 111 entries, newest first.
const int YEARS_OFFERED = 110;
// How long a Return press shows its button as pressed before the click.
const int RETURN_CLICK_MS = 100;
const QString CHECK_MARK = QStringLiteral(":/appfirstUse/resources/appfirstUse/check_ico.png");
const QString CONNECT_ICON = QStringLiteral(":/resources/appfirstUse/CONNECT_FR_connecticon.png");
const QString FLAG_PRODUCTION = QStringLiteral(":/serverFlags/resources/serverFlags/production.png");
const QString FLAG_BETA = QStringLiteral(":/serverFlags/resources/serverFlags/beta.png");
const QString FLAG_TEST = QStringLiteral(":/serverFlags/resources/serverFlags/test.png");

}

DialogFirstUseWatch::DialogFirstUseWatch(const SessionID& aID, const FitnessDeviceInfo& aDevice,
                                         ConfigService* aConfigService, QWidget* parent)
    : QMainWindow(parent), ui(new Ui::DialogFirstUseWatch), iSessionID(aID), iConfigService(aConfigService),
      iPreferences(new Preferences(aID)), iRegistrationRequest(nullptr), iAutoCloseTimer(new QTimer(this)),
      iRegistrationComplete(false), iDevice(aDevice)
{
    Logger::LogEntry("DialogFirstUseWatch::DialogFirstUseWatch");
    iAutoCloseTimer->setSingleShot(true);
    connect(iAutoCloseTimer, &QTimer::timeout, this, &DialogFirstUseWatch::onExitFirstUse);
    // SetUpUI fills the selectors before connectWidgets links their signals, so setting them up
    // neither runs the date slots nor logs selections.
    SetUpUI();
    connectWidgets();
    showPage(page_splash);
    // The new preferences file names the service this watch was configured from.
    if (iConfigService)
        iPreferences->setConfigUrl(iConfigService->getConfigUrl());
}

DialogFirstUseWatch::~DialogFirstUseWatch()
{
    delete ui;
    // The preferences object was made without a parent, so it is deleted here, deferred to the
    // event loop.
    if (iPreferences)
        iPreferences->deleteLater();
}

// Someone born exactly 13 years before today passes, since onValidateAge accepts a birth date up
// to and including this limit; someone born a day later does not.
QDate DialogFirstUseWatch::ageLimit(const QDate& aToday)
{
    return aToday.addYears(-AGE_LIMIT_YEARS);
}

void DialogFirstUseWatch::connectWidgets()
{
    connect(ui->pushButton_start, &QPushButton::clicked, this, &DialogFirstUseWatch::onStartFirstUse);
    connect(ui->pushButton_watchName, &QPushButton::clicked, this, &DialogFirstUseWatch::onCOPPAPage);
    connect(ui->pushButton_login, &QPushButton::clicked, this, &DialogFirstUseWatch::onJoinStridely);
    connect(ui->pushButton_login_golf, &QPushButton::clicked, this, &DialogFirstUseWatch::onJoinStridely);
    connect(ui->pushButton_loginPolling_cancel, &QPushButton::clicked, this,
            &DialogFirstUseWatch::onCancelStridelyRegistration);
    connect(ui->anonymousService0, &QRadioButton::clicked, this, &DialogFirstUseWatch::onSelectAnonymousUpload);
    connect(ui->anonymousService1, &QRadioButton::clicked, this, &DialogFirstUseWatch::onSelectAnonymousUpload);
    connect(ui->pushButton_anonymousUpload, &QPushButton::clicked, this, &DialogFirstUseWatch::onJoinStridelyPage);
    connect(ui->pushButton_ready, &QPushButton::clicked, this, &DialogFirstUseWatch::onExitFirstUse);
    connect(ui->pushButton_ready_golf, &QPushButton::clicked, this, &DialogFirstUseWatch::onExitFirstUse);
    // The selectors hand on the chosen entry's text, as the slots log it.
    QComboBox* const years = ui->ageCheck_dob_year;
    QComboBox* const months = ui->comboBox_2;
    connect(years, qOverload<int>(&QComboBox::currentIndexChanged), this,
            [this, years](int aIndex) { onDOBYearSelected(years->itemText(aIndex)); });
    connect(months, qOverload<int>(&QComboBox::currentIndexChanged), this,
            [this, months](int aIndex) { onDOBMonthSelected(months->itemText(aIndex)); });
    connect(ui->pushButton_ageCheck, &QPushButton::clicked, this, &DialogFirstUseWatch::onValidateAge);
    connect(ui->pushButton_backTooYoung, &QPushButton::clicked, this, &DialogFirstUseWatch::onCOPPAPage);
    connect(ui->pushButton_tooYoung_golf, &QPushButton::clicked, this, &DialogFirstUseWatch::onQuitFirstUse);
}

// The index is the Page value, so the stack's pages must lie in the enum's order.
void DialogFirstUseWatch::showPage(int aPage)
{
    ui->centralwidget->setCurrentIndex(aPage);
}

int DialogFirstUseWatch::golfOr(int aPage, int aGolfPage) const
{
    return iDevice.isGolfDevice() ? aGolfPage : aPage;
}

void DialogFirstUseWatch::clearStepIcons()
{
    ui->label_loginPolling_0_icon->clear();
    ui->label_loginPolling_1_icon->clear();
}

void DialogFirstUseWatch::onStartFirstUse()
{
    Logger::LogEntry("DialogFirstUseWatch::onStartFirstUse");
    showPage(page_watchName);
    ui->lineEdit_watchName_watchName->setFocus(Qt::OtherFocusReason);
    // A trimmed, non-empty name already in the field is stored first. The field then shows
    // whatever name the preferences hold.
    const QString typed = ui->lineEdit_watchName_watchName->text().trimmed();
    if (!typed.isEmpty())
        iPreferences->SetWatchName(typed);
    ui->lineEdit_watchName_watchName->setText(iPreferences->GetWatchName());
}

void DialogFirstUseWatch::onJoinStridelyPage()
{
    Logger::LogEntry("DialogFirstUseWatch::onJoinStridelyPage");
    showPage(golfOr(page_login, page_login_golf));
}

void DialogFirstUseWatch::onJoinStridely()
{
    Logger::LogEntry("DialogFirstUseWatch::onJoinStridely");
    showPage(page_loginPolling);
    // Both step marks are cleared so that they show this attempt's progress only.
    clearStepIcons();
    // An earlier attempt's request has ended; it stays a child until the wizard goes.
    iRegistrationRequest = new JoinStridelyRequest(iSessionID, this);
    connect(iRegistrationRequest, &JoinStridelyRequest::showWebPage, this, &DialogFirstUseWatch::onShowWebPage);
    connect(iRegistrationRequest, &JoinStridelyRequest::stridelyTokensRetrieved, this,
            &DialogFirstUseWatch::onSaveStridelyTokens);
    connect(iRegistrationRequest, &JoinStridelyRequest::stridelyRegistrationComplete, this,
            &DialogFirstUseWatch::onStridelyRegistrationComplete);
    connect(iRegistrationRequest, &JoinStridelyRequest::stridelyRegistrationError, this,
            &DialogFirstUseWatch::onErrorStridelyRegistration);
    connect(iRegistrationRequest, &JoinStridelyRequest::stridelyRegistrationCancelled, this,
            &DialogFirstUseWatch::onCancelledStridelyRegistration);
    // The request gets the profile as it stands, with the birth date onValidateAge stored.
    iRegistrationRequest->StartRegistration(iConfigService, iProfile, iDevice);
}

void DialogFirstUseWatch::onHelpImprovePage()
{
    Logger::LogEntry("DialogFirstUseWatch::onHelpImprovePage");
    showPage(page_anonymousUpload);
    ui->anonymousService1->setFocus(Qt::OtherFocusReason);
}

void DialogFirstUseWatch::onCompleteFirstUsePage()
{
    Logger::LogEntry("DialogFirstUseWatch::onCompleteFirstUsePage");
    // Reached from registration completion and from onRetrievedTokens. Without a completed
    // registration, the user is sent back to sign in.
    if (!iRegistrationComplete)
    {
        showPage(golfOr(page_login, page_login_golf));
        return;
    }
    showPage(golfOr(page_ready, page_ready_golf));
    onSendComplete();
}

void DialogFirstUseWatch::onSendComplete()
{
    Logger::LogEntry("DialogFirstUseWatch::onSendComplete");
    // The preferences go to the watch before firstUseComplete reports success, and the close timer
    // starts only after both.
    WritePreferencesToWatch();
    emit firstUseComplete(iSessionID, false);
    iAutoCloseTimer->start(AUTO_CLOSE_MS);
}

void DialogFirstUseWatch::WritePreferencesToWatch()
{
    emit writePreferences(iSessionID, FitnessFileInfo::getPreferencesName(), iPreferences->StreamContents());
}

void DialogFirstUseWatch::onQuitFirstUse()
{
    Logger::LogEntry("DialogFirstUseWatch::onQuitFirstUse");
    // didQuit is true here. close only hides the window, and the firstUseClosed that follows lets
    // the shell delete the wizard.
    emit firstUseComplete(iSessionID, true);
    close();
    emit firstUseClosed(iSessionID);
}

void DialogFirstUseWatch::onExitFirstUse()
{
    Logger::LogEntry("DialogFirstUseWatch::onExitFirstUse");
    // With the timer's connections cut and the timer stopped, a click on the done button cannot be
    // followed by the timeout closing again and emitting firstUseClosed a second time.
    iAutoCloseTimer->disconnect();
    iAutoCloseTimer->stop();
    close();
    emit firstUseClosed(iSessionID);
}

void DialogFirstUseWatch::onSelectAnonymousUpload()
{
    Logger::LogEntry("DialogFirstUseWatch::onSelectAnonymousUpload");
    // Continuing becomes possible once either choice is made; the second button means allow.
    ui->pushButton_anonymousUpload->setEnabled(true);
    const bool allow = ui->anonymousService1->isChecked();
    Logger::LogInformation("DialogFirstUseWatch::onSelectAnonymousUpload",
                           QStringLiteral("Allow anonymous data %1").arg(allow ? 1 : 0));
    iPreferences->SetSendAnonymousData(allow);
}

void DialogFirstUseWatch::onCancelStridelyRegistration()
{
    Logger::LogEntry("DialogFirstUseWatch::onCancelStridelyRegistration");
    if (!iRegistrationRequest)
        return;
    // Its cancelled signal arrives before this returns and takes the wizard back to sign-in.
    iRegistrationRequest->CancelRegistration();
    iRegistrationRequest->deleteLater();
    // Cleared so that a second cancel returns at once.
    iRegistrationRequest = nullptr;
}

void DialogFirstUseWatch::onShowWebPage(QString aUrl)
{
    // The sign-up address is signed and carries the user's profile in its query: the log, which
    // crash reports send out, gets scheme, host and path only.
    const QUrl url(aUrl);
    Logger::LogInformation("DialogFirstUseWatch::onShowWebPage", TarrowHelper::withoutSecrets(url.toString(), url));
    // The first step's mark shows that the web page was opened.
    ui->label_loginPolling_0_icon->setPixmap(QPixmap(CHECK_MARK));
    emit showWebPage(aUrl);
}

void DialogFirstUseWatch::onSaveStridelyTokens(const SessionID& aID, QString& aToken, QString& aSecret)
{
    // Signals for other watch sessions are ignored.
    if (aID != iSessionID)
        return;
    Logger::LogEntry("DialogFirstUseWatch::onSaveStridelyTokens");
    ui->label_loginPolling_1_icon->setPixmap(QPixmap(CHECK_MARK));
    iPreferences->SaveStridelyTokens(aToken, aSecret);
    // Golf watches have the auto-open preference turned off once tokens arrive.
    if (iDevice.isGolfDevice())
        iPreferences->SetStridelyAutoOpen(false);
}

void DialogFirstUseWatch::onStridelyRegistrationComplete(const SessionID& aID)
{
    if (aID != iSessionID)
        return;
    Logger::LogEntry("DialogFirstUseWatch::onStridelyRegistrationComplete");
    iRegistrationComplete = true;
    onCompleteFirstUsePage();
}

void DialogFirstUseWatch::onUpdateWatchSettings(SessionID aID, UserProfile aProfile)
{
    if (aID != iSessionID)
        return;
    // This profile prefills the date selectors in onCOPPAPage and is handed to the registration
    // request.
    iProfile = aProfile;
    const char* where = "DialogFirstUseWatch::onUpdateWatchSettings";
    Logger::LogInformation(where, QStringLiteral("User weight = %1").arg(aProfile.weight));
    Logger::LogInformation(where, QStringLiteral("User height = %1").arg(aProfile.height));
    Logger::LogInformation(where, QStringLiteral("User Gender = %1").arg(aProfile.isMale ? 1 : 0));
    Logger::LogInformation(where, QStringLiteral("User Language = %1").arg(aProfile.language));
    Logger::LogInformation(where, aProfile.dateOfBirth.toString(Qt::TextDate));
}

void DialogFirstUseWatch::onErrorStridelyRegistration(const SessionID& aID)
{
    if (aID != iSessionID)
        return;
    Logger::LogEntry("DialogFirstUseWatch::onErrorStridelyRegistration");
    showPage(golfOr(page_login, page_login_golf));
    iRegistrationComplete = false;
}

void DialogFirstUseWatch::onCancelledStridelyRegistration(const SessionID& aID)
{
    // There is no session check here. Any cancellation returns to the sign-in page, clears both
    // marks and disables that exporter in the preferences.
    Q_UNUSED(aID);
    Logger::LogEntry("DialogFirstUseWatch::onCancelledStridelyRegistration");
    onJoinStridelyPage();
    clearStepIcons();
    iPreferences->DisableExporter(ExporterTypes::STRIDELY);
}

void DialogFirstUseWatch::onCOPPAPage()
{
    const char* where = "DialogFirstUseWatch::onCOPPAPage";
    Logger::LogEntry(where);
    showPage(page_ageCheck);
    ui->ageCheck_dob_year->setFocus(Qt::OtherFocusReason);
    // A default profile leaves the selectors as they are: this year, today's month and day, or the
    // user's last choice.
    if (iProfile.isDefault)
    {
        Logger::LogInformation(where, QStringLiteral("User profile has not been set or retrieved"));
        return;
    }
    Logger::LogInformation(where, QStringLiteral("User profile has retrieved"));
    LogProfileInfo(iProfile);
    const QDate birth = iProfile.dateOfBirth;
    // Year and month first: their signals refill the days before the day is chosen.
    ui->ageCheck_dob_year->setCurrentIndex(
        ui->ageCheck_dob_year->findData(QString::number(birth.year()), Qt::DisplayRole, Qt::MatchCaseSensitive));
    // Month entries run in calendar order from index 0, as SetUpUI and onValidateAge also assume.
    ui->comboBox_2->setCurrentIndex(birth.month() - 1);
    // The day is looked up by its text after the refill. When the year was not listed, the day
    // selector is empty and nothing is found.
    ui->comboBox_3->setCurrentIndex(
        ui->comboBox_3->findData(QString::number(birth.day()), Qt::DisplayRole, Qt::MatchCaseSensitive));
}

void DialogFirstUseWatch::onDOBYearSelected(QString aYear)
{
    Logger::LogInformation("DialogFirstUseWatch::onDOBYearSelected", aYear);
    UpdateDOBSelectorDays();
}

void DialogFirstUseWatch::onDOBMonthSelected(QString aMonth)
{
    Logger::LogInformation("DialogFirstUseWatch::onDOBMonthSelected", aMonth);
    UpdateDOBSelectorDays();
}

void DialogFirstUseWatch::onValidateAge()
{
    const char* where = "DialogFirstUseWatch::onValidateAge";
    Logger::LogEntry(where);
    // The watch-name page has no save of its own, so the name is taken from its field here.
    iPreferences->SetWatchName(ui->lineEdit_watchName_watchName->text().trimmed());
    const QDate limit = ageLimit(QDate::currentDate());
    Logger::LogInformation(where, limit.toString(Qt::TextDate));
    // The year comes from the selector's text, the month and day from the indexes, where index 0
    // is the first.
    const QDate birth(ui->ageCheck_dob_year->currentText().toInt(), ui->comboBox_2->currentIndex() + 1,
                      ui->comboBox_3->currentIndex() + 1);
    // A profile year outside the selector leaves it without a choice: no date to check or send
    // until the user picks one.
    if (!birth.isValid())
    {
        Logger::LogWarning(where, QStringLiteral("No complete date of birth chosen"));
        return;
    }

    iProfile.dateOfBirth = birth;
    // Storing this profile must leave the watch in first use.
    iProfile.completeFirstUse = false;
    LogProfileInfo(iProfile);
    // The profile is sent before the age decision, so the shell receives it on both branches.
    emit setUserProfile(iSessionID, iProfile);

    // A birth date on or before the limit means 13 or older.
    if (birth <= limit)
    {
        Logger::LogInformation(where, QStringLiteral("User above 13 years old"));
        onHelpImprovePage();
        return;
    }

    // The watch may be unplugged while the question is open: the shell then deletes the wizard
    // and the box with it.
    QPointer<QMessageBox> box = new QMessageBox(this);
    // Modality first: QMessageBox::setWindowModality re-parents the box and resets its flags.
    box->setWindowModality(Qt::ApplicationModal);
    box->setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    box->setText(tr("Are you younger than 13 years old?"));
    box->setInformativeText(tr("Select Yes to continue or No to correct your date of birth."));
    QPushButton* yes = box->addButton(tr("Yes"), QMessageBox::YesRole);
    box->addButton(tr("No"), QMessageBox::NoRole);
    box->setDefaultButton(yes);
    box->exec();
    // A null pointer means the wizard and the box were deleted during exec, so nothing of this
    // object may be touched.
    if (!box)
        return;
    const bool younger = box->clickedButton() == yes;
    delete box;
    // Yes leads to the under-13 page; No returns to the date selectors so that the date can be
    // corrected.
    if (younger)
        showPage(golfOr(page_tooYoung, page_tooYoung_golf));
    else
        onCOPPAPage();
}

void DialogFirstUseWatch::onErrorRetrievingTokens(int aExporterType)
{
    Q_UNUSED(aExporterType);
    Logger::LogEntry("DialogFirstUseWatch::onErrorRetrievingTokens");
    // Returns to the sign-in page; the exporter type is not used.
    showPage(page_login);
}

void DialogFirstUseWatch::onRetrievedTokens(int aExporterType)
{
    Q_UNUSED(aExporterType);
    Logger::LogEntry("DialogFirstUseWatch::onRetrievedTokens");
    // Same path as a completed registration, so the done page appears only if
    // iRegistrationComplete is already set.
    onCompleteFirstUsePage();
}

void DialogFirstUseWatch::keyPressEvent(QKeyEvent* aEvent)
{
    // The main button of each page; the under-13 page and the waiting page have none.
    QPushButton* const buttons[] = {ui->pushButton_start,      ui->pushButton_watchName,
                                    ui->pushButton_ageCheck,   ui->pushButton_anonymousUpload,
                                    ui->pushButton_login,      ui->pushButton_login_golf,
                                    nullptr,                   ui->pushButton_tooYoung_golf,
                                    nullptr,                   ui->pushButton_ready,
                                    ui->pushButton_ready_golf};
    // For example, on page_ageCheck (2) Return clicks the age-check button. page_tooYoung (6) has
    // no entry, so the key goes on to QMainWindow.
    const int page = ui->centralwidget->currentIndex();
    // The bounds check keeps a page index outside the eleven entries from reading past the array.
    if (aEvent->key() == Qt::Key_Return && page >= 0 && page < int(sizeof(buttons) / sizeof(buttons[0])) &&
        buttons[page])
    {
        buttons[page]->animateClick(RETURN_CLICK_MS);
        aEvent->accept();
        return;
    }
    QMainWindow::keyPressEvent(aEvent);
}

void DialogFirstUseWatch::LogProfileInfo(const UserProfile& aProfile)
{
    const char* where = "DialogFirstUseWatch::LogProfileInfo";
    // Logs the same five fields as onUpdateWatchSettings, with the units named in the text.
    Logger::LogInformation(where, QStringLiteral("User in grams weight = %1").arg(quint32(aProfile.weight)));
    Logger::LogInformation(where, QStringLiteral("User in mm height = %1").arg(quint32(aProfile.height)));
    Logger::LogInformation(where, QStringLiteral("User Gender = %1").arg(qint32(aProfile.isMale ? 1 : 0)));
    Logger::LogInformation(where, QStringLiteral("User Language = %1").arg(quint32(aProfile.language)));
    Logger::LogInformation(where, aProfile.dateOfBirth.toString(Qt::TextDate));
}

void DialogFirstUseWatch::SetUpUI()
{
    Logger::LogEntry("DialogFirstUseWatch::SetUpUI");
    ui->setupUi(this);
    // Accepts letters, digits, spaces, hyphens, underscores and apostrophes only, at least one
    // character.
    ui->lineEdit_watchName_watchName->setValidator(
        new QRegExpValidator(QRegExp(QStringLiteral("[-a-zA-Z0-9_ ']+"), Qt::CaseSensitive, QRegExp::RegExp), this));
    ui->label_welcome_3->setPixmap(QPixmap(CONNECT_ICON));

    // The flag is the test one unless the environment is prod or preprod. There, the beta program
    // picks the beta flag; otherwise the production flag is shown.
    const bool production = iConfigService && iConfigService->isEnvironment(QStringLiteral("prod"));
    const bool preProduction = iConfigService && iConfigService->isEnvironment(QStringLiteral("preprod"));
    QString flag = FLAG_TEST;
    if (production || preProduction)
        flag = iConfigService->isProgram(QStringLiteral("beta")) ? FLAG_BETA : FLAG_PRODUCTION;
    ui->label_serverFlag->setPixmap(QPixmap(flag));

    // Outside production the title shows the env value, which is empty without a config service.
    // In production the title gains the program name only when the beta program is set.
    if (!production)
    {
        const QString environment = iConfigService ? iConfigService->getConfigValue(QStringLiteral("env")) : QString();
        setWindowTitle(tr("Set up your watch. ENV=%1").arg(environment));
    }
    else
    {
        QString program;
        if (iConfigService->isProgram(QStringLiteral("beta"), &program))
            setWindowTitle(tr("Set up your watch") + QStringLiteral(" (%1)").arg(program));
    }

    const QDate today = QDate::currentDate();
    // Runs while no slot is connected. The month shows today's month, the first year added (this
    // year) becomes current, and the days are filled for this month.
    ui->comboBox_2->setCurrentIndex(today.month() - 1);
    PopulateDOBSelectorYears();
    PopulateDOBSelectorDays(today.year(), today.month());
}

void DialogFirstUseWatch::PopulateDOBSelectorYears()
{
    Logger::LogEntry("DialogFirstUseWatch::PopulateDOBSelectorYears");
    const int thisYear = QDate::currentDate().year();
    // Newest first, so index 0 is this year.
    for (int year = thisYear; year >= thisYear - YEARS_OFFERED; --year)
        ui->ageCheck_dob_year->addItem(QString::number(year));
}

void DialogFirstUseWatch::PopulateDOBSelectorDays(int aYear, int aMonth)
{
    const char* where = "DialogFirstUseWatch::PopulateDOBSelectorDays";
    // An unlisted year gives year 0, an invalid date whose daysInMonth is 0. The day selector is
    // then left empty, with no choice.
    const int days = QDate(aYear, aMonth, 1).daysInMonth();
    Logger::LogInformation(where, QString::number(aYear));
    Logger::LogInformation(where, QString::number(aMonth));
    Logger::LogInformation(where, QString::number(days));
    const int current = ui->comboBox_3->currentIndex();
    // The chosen day is kept where the month allows. Day 31 with April picked gives wanted 31 and
    // index 29, the 30th. A first fill, with nothing chosen, takes today's day.
    const int wanted = current < 0 ? QDate::currentDate().day() : current + 1;
    ui->comboBox_3->clear();
    for (int day = 1; day <= days; ++day)
        ui->comboBox_3->addItem(QString::number(day));
    ui->comboBox_3->setCurrentIndex(qMin(wanted, days) - 1);
}

void DialogFirstUseWatch::UpdateDOBSelectorDays()
{
    Logger::LogEntry("DialogFirstUseWatch::UpdateDOBSelectorDays");
    // Takes the year from the selector's text and the month from its index, both as they stand
    // after the change.
    PopulateDOBSelectorDays(ui->ageCheck_dob_year->currentText().toInt(), ui->comboBox_2->currentIndex() + 1);
}
