/*
 * Loads the licence page from a resource into a text browser that follows no link itself.
 * onAnchorClicked sorts each clicked link into either a jump within the page or a hand-off to the
 * desktop.
 */
#include "LicensesViewerDialog.h"

#include "ShowWebPageByURLThread.h"
#include "ui_LicensesViewerDialog.h"

#include "TarrowBase/Logger.h"

#include <QResource>

LicensesViewerDialog::LicensesViewerDialog(QWidget* parent) : QDialog(parent), iUi(new Ui::LicensesViewerDialog)
{
    iUi->setupUi(this);
    Logger::LogInformation("LicensesViewer::LicensesViewer", QString());
    // With link following off, every click reaches onAnchorClicked instead of the browser loading
    // the target.
    iUi->webView->setOpenLinks(false);
    connect(iUi->webView, &QTextBrowser::anchorClicked, this, &LicensesViewerDialog::onAnchorClicked);
    connect(iUi->pushButtonDone, &QPushButton::clicked, this, &QDialog::close);

    // Stored compressed: the licence texts are large and compress well.
    const QResource page(QStringLiteral(":/resources/licenses.html"));
    // uncompressedData returns the page's plain bytes whether or not the resource is stored
    // compressed.
    iUi->webView->setHtml(QString::fromUtf8(page.uncompressedData()));
}

LicensesViewerDialog::~LicensesViewerDialog()
{
    Logger::LogInformation("LicensesViewerDialog::~LicensesViewerDialog", QString());
    delete iUi;
}

void LicensesViewerDialog::onAnchorClicked(const QUrl& url)
{
    // A link into the page itself ("#zlib") moves the view.
    if (url.scheme().isEmpty() && url.host().isEmpty() && url.path().isEmpty() && url.hasFragment())
    {
        iUi->webView->scrollToAnchor(url.fragment());
        return;
    }
    openUrl(url);
}

void LicensesViewerDialog::openUrl(const QUrl& url)
{
    Logger::LogInformation("XXXXX", QStringLiteral("SCHEME %1").arg(url.scheme()));
    // The desktop open runs off the GUI thread and is not tied to this dialog.
    ShowWebPageByURLThread::openDetached(url);
}
