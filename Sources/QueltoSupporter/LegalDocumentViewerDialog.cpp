/*
 * Shows the agreement page in the interface language and turns the user's answer into the dialog's
 * result code. The constructor builds the locale-to-resource map first, because the page is chosen
 * from it, then loads the page, and only then fills the language list. Accepting leaves an empty
 * marker file in the user data folder before the dialog ends with Accepted. Choosing a language
 * writes it to the ini file, quits and starts a new run.
 */
#include "LegalDocumentViewerDialog.h"

#include "ApplicationRestart.h"
#include "LanguageChoice.h"
#include "ShowWebPageByURLThread.h"
#include "ui_LegalDocumentViewerDialog.h"

#include "TarrowBase/Locales.h"
#include "TarrowBase/Logger.h"
#include "TarrowBase/SystemConfig.h"
#include "TarrowCore/TarrowIni.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QFile>

namespace
{
// The locale whose page is used when the current locale has no entry in iPages.
const QString FALLBACK_LOCALE = QStringLiteral("en_GB");
}

LegalDocumentViewerDialog::LegalDocumentViewerDialog(QWidget* parent)
    : QDialog(parent), iUi(new Ui::LegalDocumentViewerDialog)
{
    Logger::LogInformation("LegalDocumentViewerDialog::LegalDocumentViewerDialog", QString());
    // Must run before any iUi widget is used below.
    iUi->setupUi(this);
    iUi->comboBox->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    // Must run before the page lookup below, which reads iPages.
    PopulateLanguageMapping();

    // textActivated fires only on a user's choice, not on the setCurrentIndex inside
    // fillLanguageChoice, so filling the list later does not restart the program.
    connect(iUi->comboBox, &QComboBox::textActivated, this, &LegalDocumentViewerDialog::onLanguageSelected);
    // The view follows no link itself: each one goes to the desktop.
    iUi->webView->setOpenLinks(false);
    connect(iUi->webView, &QTextBrowser::anchorClicked, this, &LegalDocumentViewerDialog::openUrl);
    connect(iUi->pushButton_exit, &QPushButton::clicked, this, &LegalDocumentViewerDialog::onDidNotAcceptLegalDoc);
    connect(iUi->pushButton, &QPushButton::clicked, this, &LegalDocumentViewerDialog::onAcceptedLegalDoc);

    const QString locale = Locales::instance()->getLocale();
    // A two-level lookup. A locale such as "pt_BR" has no entry, so the en_GB resource is used. A
    // page that fails to open leaves the view empty and logs a warning.
    QFile page(iPages.value(locale, iPages.value(FALLBACK_LOCALE)));
    if (page.open(QIODevice::ReadOnly))
        iUi->webView->setHtml(QString::fromUtf8(page.readAll()));
    else
        Logger::LogWarning("LegalDocumentViewerDialog::LegalDocumentViewerDialog",
                           QStringLiteral("No page %1").arg(page.fileName()));

    // Filled after the page is loaded. Its own selection of the current locale does not trigger
    // onLanguageSelected.
    PopulateLanguages();
}

LegalDocumentViewerDialog::~LegalDocumentViewerDialog()
{
    Logger::LogInformation("LegalDocumentViewerDialog::~LegalDocumentViewerDialog", QString());
    // iUi is a raw pointer owned by the dialog.
    delete iUi;
}

const QMap<QString, QString>& LegalDocumentViewerDialog::pages() const { return iPages; }

void LegalDocumentViewerDialog::PopulateLanguageMapping()
{
    // en_GB and en_US share this one resource.
    const QString english = QStringLiteral(":/resources/eula_000300.html");
    // The keys are locale codes in the form Locales reports them. A locale missing here falls back
    // to the en_GB page.
    iPages = {
        {QStringLiteral("en_GB"), english},
        {QStringLiteral("en_US"), english},
        {QStringLiteral("de_DE"), QStringLiteral(":/resources/de_eula_000300.html")},
        {QStringLiteral("es_ES"), QStringLiteral(":/resources/es_eula_000300.html")},
        {QStringLiteral("fr_FR"), QStringLiteral(":/resources/fr_eula_000300.html")},
        {QStringLiteral("it_IT"), QStringLiteral(":/resources/it_eula_000300.html")},
        {QStringLiteral("zh_TW"), QStringLiteral(":/resources/zh_tw_eula_000300.html")},
        {QStringLiteral("zh_CN"), QStringLiteral(":/resources/zh_cn_eula_000300.html")},
        {QStringLiteral("da_DK"), QStringLiteral(":/resources/da_dk_eula_000300.html")},
        {QStringLiteral("pt_PT"), QStringLiteral(":/resources/pt_pt_eula_000300.html")},
        {QStringLiteral("pl_PL"), QStringLiteral(":/resources/pl_pl_eula_000300.html")},
        {QStringLiteral("nl_NL"), QStringLiteral(":/resources/nl_nl_eula_000300.html")},
        {QStringLiteral("cs_CZ"), QStringLiteral(":/resources/cs_cz_eula_000300.html")},
        {QStringLiteral("sv_SE"), QStringLiteral(":/resources/sv_se_eula_000300.html")},
        {QStringLiteral("fi_FI"), QStringLiteral(":/resources/fi_fi_eula_000300.html")},
        {QStringLiteral("nb_NO"), QStringLiteral(":/resources/nb_no_eula_000300.html")},
        {QStringLiteral("ja_JP"), QStringLiteral(":/resources/ja_jp_eula_000300.html")},
        {QStringLiteral("ko_KR"), QStringLiteral(":/resources/ko_kr_eula_000300.html")},
        {QStringLiteral("ms_MY"), QStringLiteral(":/resources/ms_my_eula_000300.html")},
        {QStringLiteral("th_TH"), QStringLiteral(":/resources/th_th_eula_000300.html")},
        {QStringLiteral("id_ID"), QStringLiteral(":/resources/id_id_eula_000300.html")},
    };
}

void LegalDocumentViewerDialog::PopulateLanguages()
{
    const char* const where = "LegalDocumentViewerDialog::PopulateLanguages";
    Logger::LogInformation(where, QString());
    fillLanguageChoice(iUi->comboBox);
    // Logs each item's display text, "name (second name)", as fillLanguageChoice built it.
    for (int i = 0; i < iUi->comboBox->count(); ++i)
        Logger::LogInformation(where, QStringLiteral("Add language ") + iUi->comboBox->itemText(i));
}

void LegalDocumentViewerDialog::onAcceptedLegalDoc()
{
    Logger::LogInformation("LegalDocumentViewerDialog::onAcceptedLegalDoc", QString());
    // Only the file's existence marks acceptance; nothing is written into it. A failed open is not
    // reported, and the dialog still ends with Accepted.
    QFile marker(SystemConfig::GetUserDataPath() + QStringLiteral("/EULAFile"));
    if (marker.open(QIODevice::WriteOnly))
        marker.close();
    // exec returns Accepted (3).
    done(Accepted);
}

void LegalDocumentViewerDialog::onDidNotAcceptLegalDoc()
{
    Logger::LogInformation("LegalDocumentVieweDialog::onDidNotAcceptLegalDoc", QString());
    // exec returns Refused (2).
    done(Refused);
}

void LegalDocumentViewerDialog::closeEvent(QCloseEvent* event)
{
    Logger::LogInformation("LegalDocumentVieweDialog::closeEvent", QStringLiteral("1"));
    // done() hides the dialog; the close itself goes on as usual.
    done(ClosedByWindow);
    event->accept();
}

void LegalDocumentViewerDialog::openUrl(const QUrl& url)
{
    Logger::LogInformation("LegalDocumentViewerDialog::openUrl", url.toString());
    // The desktop may take its time: off the GUI thread, and past this dialog's end.
    ShowWebPageByURLThread::openDetached(url);
}

void LegalDocumentViewerDialog::onLanguageSelected(const QString& text)
{
    const char* const where = "LegalDocumentViewerDialog::onLanguageSelected";
    Logger::LogInformation(where, text);
    // With no item selected the index is -1, and nothing is stored or restarted.
    if (iUi->comboBox->currentIndex() < 0)
        return;
    // The item's data holds the locale code set by fillLanguageChoice, not the shown text.
    const QString locale = iUi->comboBox->currentData().toString();
    Logger::LogInformation(where, QStringLiteral("Locale = %1").arg(locale));
    // Written to the file at once, for the new run to read.
    TarrowIni::SetKeyValue(QStringLiteral("Environment"), QStringLiteral("Locale"), locale);
    RestartApplication();
}

void LegalDocumentViewerDialog::RestartApplication()
{
    Logger::LogInformation("LegalDocumentViewerDialog::RestartApplication(", QString());
    // quit only asks the event loop to end, so the restart below still runs within this call.
    QCoreApplication::quit();
    // One empty argument: the new run has no file to process again.
    ApplicationRestart::start({QString()});
}
