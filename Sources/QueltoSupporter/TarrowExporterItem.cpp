/*
 * Builds and drives one exporter row of the watch window's export list. The constructor looks the
 * exporter type up in ExporterTypes and sets the row's name, icon and "Save to computer" kind, and
 * whether the auto-open mark and the delete button appear; a type missing from the table keeps the
 * form's defaults. startSpinner and stopSpinner run a frame timer over the loader icon, and
 * enableItem and disableItem grey the row. Pressing the bin or the name emits deleteExportItem or
 * showWebPage, and the owning window acts on them.
 */
#include "TarrowExporterItem.h"

#include "ExporterTypes.h"
#include "ui_exportItem.h"

#include "TarrowBase/Logger.h"
#include "TarrowBase/SettingsFile.h"
#include "TarrowBase/SystemConfig.h"

#include <QPixmap>
#include <QSettings>
#include <QTimer>

namespace
{
// The spinner images are loader_1 to loader_8 in the resources, one every SPINNER_INTERVAL_MS.
const int SPINNER_FRAMES = 8;
const int SPINNER_INTERVAL_MS = 100;

// All rows turn one frame counter: every tick of any row moves it on.
int sharedSpinnerFrame = 0;
}

TarrowExporterItem::TarrowExporterItem(int aExporterType, QWidget* parent)
    : QWidget(parent), ui(new Ui::exportItem), iExporterType(aExporterType)
{
    Logger::LogInformation("TarrowExporterItem::TarrowExporterItem", QString());
    ui->setupUi(this);

    ui->exporter_loader_icon_->hide();
    // The auto-open mark starts disabled; enableItem does not switch it on.
    ui->exporter_checkBox_open_->setEnabled(false);

    if (const ExporterTypes::Row* look = ExporterTypes::find(iExporterType))
    {
        ui->pushButton_link->setText(QString::fromUtf8(look->name));
        // The icon path is the type table's icon folder followed by this row's file name.
        ui->exporter_icon_->setPixmap(QPixmap(QLatin1String(ExporterTypes::iconFolder()) + QLatin1String(look->icon)));
        if (look->savesToComputer)
            ui->exporter_type_->setText(tr("Save to computer"));
        ui->exporter_checkBox_open_->setVisible(look->autoOpenMark);
        ui->exporter_pushButton_bin->setVisible(look->deletable);
    }

    connect(ui->exporter_pushButton_bin, &QPushButton::clicked, this, &TarrowExporterItem::onDeleteExportItem);
    connect(ui->pushButton_link, &QPushButton::clicked, this, &TarrowExporterItem::onShowWebLink);
}

TarrowExporterItem::~TarrowExporterItem()
{
    Logger::LogInformation("TarrowExporterItem::~TarrowExporterItem", QString());
    if (iSpinnerTimer)
    {
        iSpinnerTimer->stop();
        iSpinnerTimer->deleteLater();
    }
    delete ui;
}

int TarrowExporterItem::exporterType() const
{
    return iExporterType;
}

void TarrowExporterItem::startSpinner()
{
    Logger::LogInformation("TarrowExporterItem::startSpinner", QString());
    // The bin is enabled while the spinner runs, so a row that is signing in can still be removed.
    ui->exporter_pushButton_bin->setEnabled(true);
    // The timer is a child of the row, so it also goes away with the row.
    iSpinnerTimer = new QTimer(this);
    ui->exporter_loader_icon_->show();
    connect(iSpinnerTimer, &QTimer::timeout, this, &TarrowExporterItem::onUpdateSpinner);
    iSpinnerTimer->start(SPINNER_INTERVAL_MS);
}

void TarrowExporterItem::stopSpinner()
{
    if (iSpinnerTimer)
        iSpinnerTimer->stop();
    ui->exporter_loader_icon_->hide();
}

void TarrowExporterItem::disableItem()
{
    ui->pushButton_link->setEnabled(false);
    ui->exporter_loader_icon_->setEnabled(false);
    ui->exporter_checkBox_open_->setEnabled(false);
    ui->exporter_icon_->setEnabled(false);
}

void TarrowExporterItem::enableItem()
{
    ui->pushButton_link->setEnabled(true);
    ui->exporter_loader_icon_->setEnabled(true);
    ui->exporter_icon_->setEnabled(true);
}

void TarrowExporterItem::onUpdateSpinner()
{
    // Every row's tick advances the same counter: with two rows spinning, row A shows frame 0, row
    // B frame 1, then A frame 2, so each row skips the frames the other took. After frame 7
    // (loader_8.png) the counter wraps to 0.
    const int frame = sharedSpinnerFrame;
    ui->exporter_loader_icon_->setPixmap(
        QPixmap(QStringLiteral(":/loader/resources/watchWindow/loader/loader_%1.png").arg(frame + 1)));
    sharedSpinnerFrame = frame == SPINNER_FRAMES - 1 ? 0 : frame + 1;
}

void TarrowExporterItem::onDeleteExportItem()
{
    Logger::LogInformation("TarrowExporterItem::onDeleteExportItem", QString());
    // The receiver destroys this row while the signal is delivered: touch nothing afterwards.
    emit deleteExportItem(iExporterType);
}

void TarrowExporterItem::onShowWebLink()
{
    const QString site = partnerSite(iExporterType);
    // An empty site emits nothing, so pressing the name of a type without a site does nothing.
    if (!site.isEmpty())
        emit showWebPage(site);
}

QString TarrowExporterItem::partnerSite(int aExporterType)
{
    const ExporterTypes::Row* look = ExporterTypes::find(aExporterType);
    // Types missing from the table, or without a built-in site, give an empty string.
    if (!look || !look->site)
        return QString();
    const QString site = QString::fromLatin1(look->site);
    // A settings file that cannot be used was logged at start; its links are not taken.
    const QString path = SystemConfig::GetSettingsFileName();
    if (!SettingsFile::problem(path).isEmpty())
        return site;
    QSettings settings(path, QSettings::IniFormat);
    // Example: type 4 reads key "PartnerSites/4"; when that key is absent, the built-in site is
    // returned.
    return settings.value(QStringLiteral("PartnerSites/%1").arg(aExporterType), site).toString();
}
