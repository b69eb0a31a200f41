/*
 * Builds the preferences form from a copy of the preferences, the saved proxy and optional version
 * info, then shows itself non-modally. Changing the proxy radio buttons, host or port calls
 * invalidate, which disables Save and drops any running check until onTest sends a HEAD request
 * through a proxy factory built from the form. onTestDone, via endTest, enables Save only when
 * that reply ends without error. Save writes the locale, auto-open flag and proxy into the copy,
 * applies start at login, and emits store. Placeholder texts are replaced after setupUi and again
 * after every language change.
 */
#include "PreferencesDialog.h"

#include "ApplicationIdentity.h"
#include "LanguageChoice.h"
#include "StartAtLogin.h"
#include "ui_PreferencesDialog.h"

#include "TarrowBase/Logger.h"
#include "TarrowBase/SystemConfig.h"
#include "TarrowCore/ConfigService.h"
#include "TarrowCore/NetworkProxyFactoryTarrow.h"
#include "TarrowCore/QNetworkAccessManagerWrapper.h"

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFileDialog>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace
{
const QString APP = QStringLiteral("App");
const QString ENVIRONMENT = QStringLiteral("Environment");
const QString AUTO_OPEN = QStringLiteral("AutoOpenFileExportFolder");
const QString APPNAME = QStringLiteral("%APPNAME%");
}

const int PreferencesDialog::DEFAULT_TEST_TIMEOUT_MS = QNetworkAccessManagerWrapper::DEFAULT_TRANSFER_TIMEOUT_MS;

// aVersionInfo may be null; iVersion then keeps its defaults, both flags false, so the up-to-date
// page shows with empty version strings.
PreferencesDialog::PreferencesDialog(const IniFile& aPreferences, const VersionInfo* aVersionInfo, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      iUi(new Ui::PreferencesDialog),
      iPreferences(aPreferences),
      iTestTimeoutMs(DEFAULT_TEST_TIMEOUT_MS)
{
    if (aVersionInfo != nullptr)
        iVersion = *aVersionInfo;
    Logger::LogInformation("PreferencesDialog::PreferencesDialog", QString());
    iUi->setupUi(this);
    setModal(false);
    setSizeGripEnabled(false);
    // Parented to the dialog, so it is deleted with it; its proxy factory is swapped on every test
    // without touching other network managers.
    iTestNetwork = new QNetworkAccessManager(this);
    // A redirect is an answer: the site was reached.
    iTestNetwork->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    fillLanguageChoice(iUi->comboBoxLocales);

    // The web connector is not offered.
    for (QWidget* widget :
         std::initializer_list<QWidget*>{iUi->label_5, iUi->lineEditFlashPort, iUi->pushButtonFlashPort,
                                         iUi->frameMarkerFlashPort, iUi->frameMarker})
        widget->hide();

    // Signal-to-signal connections: Exit and a rejected dialog (Escape or the close button) both
    // just emit closeDialog, and the controller decides what to do.
    connect(iUi->pushButtonExit, &QPushButton::clicked, this, &PreferencesDialog::closeDialog);
    connect(this, &QDialog::rejected, this, &PreferencesDialog::closeDialog);
    // Save does not close the dialog; it writes into the copy and emits store.
    connect(iUi->pushButtonStore, &QPushButton::clicked, this, &PreferencesDialog::onCloseDialog);
    connect(iUi->radioButtonDirect, &QRadioButton::toggled, this, &PreferencesDialog::onDirect);
    connect(iUi->radioButtonManual, &QRadioButton::toggled, this, &PreferencesDialog::onManual);
    connect(iUi->radioButtonSystemSettings, &QRadioButton::toggled, this, &PreferencesDialog::onSystemSettings);
    // textEdited fires only for user typing, not for the setText calls below, so filling the form
    // does not invalidate it.
    connect(iUi->lineEditHostname, &QLineEdit::textEdited, this, &PreferencesDialog::onRetest);
    connect(iUi->lineEditPort, &QLineEdit::textEdited, this, &PreferencesDialog::onRetest);
    connect(iUi->pushButtonTest, &QPushButton::clicked, this, &PreferencesDialog::onTest);

    iProxy = TarrowProxy::fromIni(iPreferences);
    // The toggled handlers are already connected, so checking a button runs them; since iProxy
    // already holds that type none invalidates, and checking Manual enables the host and port
    // edits. An unknown type leaves no button checked.
    switch (iProxy.getType())
    {
    case TarrowProxy::Direct: iUi->radioButtonDirect->setChecked(true); break;
    case TarrowProxy::System: iUi->radioButtonSystemSettings->setChecked(true); break;
    case TarrowProxy::Manual: iUi->radioButtonManual->setChecked(true); break;
    default: break;
    }
    iUi->lineEditHostname->setText(iProxy.getHost());
    iUi->lineEditPort->setText(QString::number(iProxy.getPort()));

    iUi->checkBoxStartOnBoot->setChecked(StartAtLogin::isOn());

    // When both flags are set, the beta page wins; only the two out-of-date labels forward their
    // links.
    if (iVersion.newBetaAvailable)
    {
        iUi->stackedWidgetVersions->setCurrentWidget(iUi->pageNewBetaVersion);
        iVersionLabel = iUi->labelNotUpToDateBeta;
        connect(iVersionLabel, &QLabel::linkActivated, this, &PreferencesDialog::linkClicked);
    }
    else if (iVersion.newVersionAvailable)
    {
        iUi->stackedWidgetVersions->setCurrentWidget(iUi->pageNewVersion);
        iVersionLabel = iUi->labelNotUpToDate;
        connect(iVersionLabel, &QLabel::linkActivated, this, &PreferencesDialog::linkClicked);
    }
    else
    {
        iUi->stackedWidgetVersions->setCurrentWidget(iUi->pageCurrentVersion);
        iVersionLabel = iUi->labelUpToDate;
    }
    connect(iUi->labelLegal, &QLabel::linkActivated, this, &PreferencesDialog::linkClicked);
    // Must follow the choice of iVersionLabel, which it edits.
    applyTextReplacements();

    // The music tab is removed unless the feature was seen or forced by the SHOW-MUSIC command.
    if (!SystemConfig::GetSeenMusicWatch() && !SystemConfig::HaveForceCommand(QStringLiteral("SHOW-MUSIC")))
    {
        iUi->tabWidget->removeTab(iUi->tabWidget->indexOf(iUi->tabMusic));
    }
    else
    {
        iUi->lineEditPlaylistFolderRoot->setText(SystemConfig::GetPlaylistFolderRoot());
        connect(iUi->pushButtonBrowsePlaylistRoot, &QPushButton::clicked, this,
                &PreferencesDialog::onBrowsePlaylistRoot);
    }

    QString autoOpen;
    // A missing key counts as on, so a fresh preferences file shows the box checked; a present key
    // is read with ToBool.
    iUi->checkOpenFileExportFolder->setChecked(!iPreferences.GetKeyValue(APP, AUTO_OPEN, autoOpen)
                                               || IniFile::ToBool(autoOpen));

    // Fixed to the size the form has after setup and any tab removal.
    setFixedSize(size());
    show();
    activateWindow();
}

PreferencesDialog::~PreferencesDialog()
{
    // Before iUi goes, so the pending reply is aborted and cut off from this dialog.
    dropRunningTest();
    delete iUi;
}

const IniFile& PreferencesDialog::getPreferences() const { return iPreferences; }

void PreferencesDialog::setConnectionTestTimeout(int aMilliseconds)
{
    // For example 0 or -5 gives the default; 3000 gives 3000.
    iTestTimeoutMs = aMilliseconds > 0 ? aMilliseconds : DEFAULT_TEST_TIMEOUT_MS;
}

void PreferencesDialog::changeEvent(QEvent* event)
{
    if (event->type() != QEvent::LanguageChange)
    {
        QDialog::changeEvent(event);
        return;
    }
    // retranslateUi restores the raw texts with their placeholders, so the replacements must run
    // again.
    iUi->retranslateUi(this);
    applyTextReplacements();
    event->accept();
}

void PreferencesDialog::applyTextReplacements()
{
    ReplacePlaceholder(iUi->internetAccess, APPNAME, applicationDisplayName());
    ReplacePlaceholder(iUi->checkBoxStartOnBoot, APPNAME, applicationDisplayName());
    ReplacePlaceholder(iVersionLabel, QStringLiteral("%CURRENTVERSION%"), iVersion.currentVersion);
    ReplacePlaceholder(iVersionLabel, QStringLiteral("%LATESTVERSION%"), iVersion.latestVersion);
    ReplacePlaceholder(iVersionLabel, APPNAME, applicationDisplayName());
    ReplacePlaceholder(iUi->labelLegal, APPNAME, applicationDisplayName());
    // All four version labels are cleaned, not just the one shown.
    for (QLabel* label : {iUi->labelLegal, iUi->labelUpToDate, iUi->labelNotUpToDate, iUi->labelNotUpToDateBeta})
        StripBodyStyle(label);
}

void PreferencesDialog::ReadProxyFromForm()
{
    // With no button checked the previous type stays.
    if (iUi->radioButtonDirect->isChecked())
        iProxy.setType(TarrowProxy::Direct);
    else if (iUi->radioButtonManual->isChecked())
        iProxy.setType(TarrowProxy::Manual);
    else if (iUi->radioButtonSystemSettings->isChecked())
        iProxy.setType(TarrowProxy::System);
    iProxy.setHost(iUi->lineEditHostname->text());
    iProxy.setPort(TarrowProxy::portFromText(iUi->lineEditPort->text()));
}

void PreferencesDialog::onTest()
{
    const char* const where = "PreferencesDialog::onTest";
    // One test at a time: a second click abandons the first reply.
    dropRunningTest();
    setCursor(Qt::WaitCursor);
    iUi->pushButtonTest->setEnabled(false);
    iUi->frameMarker->hide();
    ReadProxyFromForm();
    Logger::LogInformation(
        where,
        QStringLiteral("Method:%1 Host:%2 Port:%3").arg(iProxy.getType()).arg(iProxy.getHost()).arg(iProxy.getPort()));
    // A manual proxy without a host or with port 0 fails at once without touching the network.
    if (iProxy.getType() == TarrowProxy::Manual && (iProxy.getHost().isEmpty() || iProxy.getPort() == 0))
    {
        Logger::LogInformation(where, QStringLiteral("Proxy invalid"));
        endTest(false);
        return;
    }
    QUrl site(SystemConfig::GetMakerWebSite());
    if (!ConfigService::isAcceptableUrl(site) || site.host().isEmpty())
    {
        Logger::LogWarning(where, QStringLiteral("No web site to test the connection with"));
        endTest(false);
        return;
    }
    site = site.adjusted(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment);
    site.setPath(QStringLiteral("/"));
    // The proxy as the form says, for this manager alone (it takes the factory and drops the last).
    iTestNetwork->setProxyFactory(new NetworkProxyFactoryTarrow(&iProxy));
    // Without this, a connection kept from an earlier proxy could be reused and pass the test by
    // the wrong route.
    iTestNetwork->clearConnectionCache();
    QNetworkRequest request(site);
    // A proxy or site that takes the connection and never answers fails the test at this time-out.
    request.setTransferTimeout(iTestTimeoutMs);
    iTestReply = iTestNetwork->head(request);
    connect(iTestReply, &QNetworkReply::finished, this, &PreferencesDialog::onTestDone);
}

void PreferencesDialog::onTestDone()
{
    auto* reply = qobject_cast<QNetworkReply*>(sender());
    // A reply that is no longer the current test, such as an abandoned one, is ignored.
    if (reply == nullptr || reply != iTestReply)
        return;
    // Cleared first so a later dropRunningTest does not abort a finished reply.
    iTestReply = nullptr;
    Logger::LogInformation("PreferencesDialog::onTestDone", QStringLiteral("Reply:%1").arg(int(reply->error())));
    // Any error, including the transfer time-out, fails the test.
    const bool passed = reply->error() == QNetworkReply::NoError;
    reply->deleteLater();
    endTest(passed);
}

void PreferencesDialog::endTest(bool aPassed)
{
    ShowMarker(iUi->frameMarker, aPassed);
    // A pass enables Save and disables Test until the form changes again; a fail leaves Test
    // enabled for a retry.
    iUi->pushButtonStore->setEnabled(aPassed);
    iUi->pushButtonTest->setEnabled(!aPassed);
    iUi->pushButtonTest->setFocus(Qt::OtherFocusReason);
    unsetCursor();
}

void PreferencesDialog::dropRunningTest()
{
    // The QPointer is also null once the reply has been deleted.
    if (iTestReply.isNull())
        return;
    QNetworkReply* reply = iTestReply;
    iTestReply = nullptr;
    // abort emits finished, so the connection is cut first to keep onTestDone from running.
    reply->disconnect(this);
    reply->abort();
    reply->deleteLater();
    // Restores the wait cursor set by onTest; re-enabling Test is left to invalidate.
    unsetCursor();
}

void PreferencesDialog::invalidate()
{
    // A test still running was of what the form no longer says.
    dropRunningTest();
    iUi->pushButtonStore->setEnabled(false);
    iUi->pushButtonTest->setEnabled(true);
    iUi->frameMarker->hide();
}

void PreferencesDialog::onRetest() { invalidate(); }

void PreferencesDialog::onDirect(bool)
{
    // iProxy holds the loaded or last tested type. For example, loaded as Direct, choosing Manual:
    // onDirect(false) does nothing and onManual(true) invalidates.
    if (iProxy.getType() != TarrowProxy::Direct)
        invalidate();
}

void PreferencesDialog::onSystemSettings(bool)
{
    if (iProxy.getType() != TarrowProxy::System)
        invalidate();
}

void PreferencesDialog::onManual(bool aChecked)
{
    if (iProxy.getType() != TarrowProxy::Manual)
        invalidate();
    // Runs on both toggles, so the edits are enabled only while Manual is checked.
    iUi->lineEditHostname->setEnabled(aChecked);
    iUi->lineEditPort->setEnabled(aChecked);
}

void PreferencesDialog::onCloseDialog()
{
    Logger::LogInformation("PreferencesDialog::onCloseDialog", QString());
    // Index -1 means an empty combo box; the stored locale is then left alone.
    if (iUi->comboBoxLocales->currentIndex() >= 0)
        iPreferences.SetKeyValue(ENVIRONMENT, QStringLiteral("Locale"), iUi->comboBoxLocales->currentData().toString());
    iPreferences.SetKeyValue(APP, AUTO_OPEN, IniFile::ToString(iUi->checkOpenFileExportFolder->isChecked()));
    ReadProxyFromForm();
    iProxy.toIni(iPreferences);
    // Applied to the system at once rather than through store().
    if (iUi->checkBoxStartOnBoot->isChecked())
        StartAtLogin::set(QCoreApplication::applicationFilePath());
    else
        StartAtLogin::remove();
    emit store();
}

void PreferencesDialog::onBrowsePlaylistRoot()
{
    const QString folder = QFileDialog::getExistingDirectory(this, QString(), iUi->lineEditPlaylistFolderRoot->text(),
                                                             QFileDialog::ShowDirsOnly);
    // A cancelled dialog returns an empty string and nothing changes.
    if (folder.isEmpty())
        return;
    iUi->lineEditPlaylistFolderRoot->setText(QDir::toNativeSeparators(folder));
    // The path is shown with native separators but stored in the form the file dialog returned.
    iPreferences.SetKeyValue(APP, QStringLiteral("PlaylistFolderRoot"), folder);
}

void PreferencesDialog::ShowMarker(QFrame* aFrame, bool aOk)
{
    const QString image = aOk ? QStringLiteral(":/images/TickMarker.png") : QStringLiteral(":/images/CrossMarker.png");
    aFrame->setStyleSheet(QStringLiteral("QFrame {border-width: 0px;border-image: none;background-image: url(%1);"
                                         "background-position: center;background-repeat: no-repeat;}")
                              .arg(image));
    aFrame->show();
}

void PreferencesDialog::ReplacePlaceholder(QLabel* aLabel, const QString& aPlaceholder, const QString& aValue)
{
    if (aLabel != nullptr)
        aLabel->setText(aLabel->text().replace(aPlaceholder, aValue, Qt::CaseSensitive));
}

void PreferencesDialog::ReplacePlaceholder(QAbstractButton* aButton, const QString& aPlaceholder, const QString& aValue)
{
    if (aButton != nullptr)
        aButton->setText(aButton->text().replace(aPlaceholder, aValue, Qt::CaseSensitive));
}

void PreferencesDialog::StripBodyStyle(QLabel* aLabel)
{
    const QString text = aLabel->text();
    // For example "<html><body style=\"x\">Hi": body is 6, end is the '>' after it, and the label
    // becomes "<html><body>Hi". Text without "<body" or its closing '>' is left as it is.
    const int body = text.indexOf(QLatin1String("<body"), 0, Qt::CaseSensitive);
    if (body < 0)
        return;
    const int end = text.indexOf(QLatin1Char('>'), body);
    if (end < 0)
        return;
    aLabel->setText(text.left(body + 5) + text.mid(end));
}
