#include "LegalDocumentViewerDialog.h"

#include "ui_LegalDocumentViewerDialog.h"

#include "TarrowBase/Logger.h"
#include "TarrowBase/SystemConfig.h"

#include <QCloseEvent>
#include <QFile>

LegalDocumentViewerDialog::LegalDocumentViewerDialog(QWidget* parent)
    : QDialog(parent), iUi(new Ui::LegalDocumentViewerDialog)
{
    Logger::LogInformation("LegalDocumentViewerDialog::LegalDocumentViewerDialog", QString());
    iUi->setupUi(this);
    QFile page(QStringLiteral(":/resources/eula.html"));
    if (page.open(QIODevice::ReadOnly))
        iUi->textBrowser->setHtml(QString::fromUtf8(page.readAll()));
    connect(iUi->pushButton_exit, &QPushButton::clicked, this, &LegalDocumentViewerDialog::onDidNotAcceptLegalDoc);
    connect(iUi->pushButton, &QPushButton::clicked, this, &LegalDocumentViewerDialog::onAcceptedLegalDoc);
}

LegalDocumentViewerDialog::~LegalDocumentViewerDialog()
{
    Logger::LogInformation("LegalDocumentViewerDialog::~LegalDocumentViewerDialog", QString());
    delete iUi;
}

void LegalDocumentViewerDialog::onAcceptedLegalDoc()
{
    Logger::LogInformation("LegalDocumentViewerDialog::onAcceptedLegalDoc", QString());
    QFile marker(SystemConfig::GetUserDataPath() + QStringLiteral("/EULAFile"));
    if (marker.open(QIODevice::WriteOnly))
        marker.close();
    done(Accepted);
}

void LegalDocumentViewerDialog::onDidNotAcceptLegalDoc()
{
    Logger::LogInformation("LegalDocumentVieweDialog::onDidNotAcceptLegalDoc", QString());
    done(Refused);
}

void LegalDocumentViewerDialog::closeEvent(QCloseEvent* event)
{
    Logger::LogInformation("LegalDocumentVieweDialog::closeEvent", QStringLiteral("1"));
    // done() hides the dialog; the close itself goes on as usual.
    done(ClosedByWindow);
    event->accept();
}
