/*
 * Shows the pages of a stacked widget in turn, switching every five seconds from a timer started
 * in the constructor, and turns the help button into a showWebPage request whose address comes
 * from the translation.
 */
#include "ApplicationFirstUseDialog.h"

#include "ui_ApplicationFirstUseDialog.h"

#include "TarrowBase/Logger.h"

#include <QTimer>

namespace
{
const int IMAGE_INTERVAL_MS = 5000;
}

ApplicationFirstUseDialog::ApplicationFirstUseDialog(QWidget* parent)
    : QDialog(parent), ui(new Ui::applicationFirstUseDialog)
{
    ui->setupUi(this);
    iImageTimer = new QTimer(this);
    connect(iImageTimer, &QTimer::timeout, this, &ApplicationFirstUseDialog::onRefreshImage);
    connect(ui->pushButton_supportWhite, &QPushButton::clicked, this, &ApplicationFirstUseDialog::onSupportLink);
    ui->stackedWidget->setCurrentIndex(0);
    // Page 0 shows first and stays for the first full interval, since the timer starts only after
    // the connections are made.
    iImageTimer->start(IMAGE_INTERVAL_MS);
}

ApplicationFirstUseDialog::~ApplicationFirstUseDialog()
{
    Logger::LogInformation("ApplicationFirstUseDialog::~ApplicationFirstUseDialog", QString());
    iImageTimer->stop();
    iImageTimer->deleteLater();
    delete ui;
}

void ApplicationFirstUseDialog::onRefreshImage()
{
    Logger::LogInformation("ApplicationFirstUseDialog::onRefreshImage", QString());
    const int next = ui->stackedWidget->currentIndex() + 1;
    // Wraps to the first page after the last: with four pages, index 3 gives next 4, which is not
    // below count, so page 0 is shown.
    ui->stackedWidget->setCurrentIndex(next < ui->stackedWidget->count() ? next : 0);
}

void ApplicationFirstUseDialog::onSupportLink()
{
    Logger::LogInformation("ApplicationFirstUseDialog::onSupportLink", QString());
    // A translation carries the answer list of its own language.
    emit showWebPage(tr("https://support.quelto.example/app/answers/list/p/2679/locale/en_US"));
}
