#include "TarrowExporterItem.h"

#include "ui_exportItem.h"

#include "TarrowBase/Logger.h"
#include "TarrowBase/SettingsFile.h"
#include "TarrowBase/SystemConfig.h"

#include <QPixmap>
#include <QSettings>
#include <QTimer>

namespace
{
const QString ICON_FOLDER = QStringLiteral(":/resources/websites and file estensions icons/");
const int SPINNER_FRAMES = 8;
const int SPINNER_INTERVAL_MS = 100;

// All rows turn one frame counter: every tick of any row moves it on.
int sharedSpinnerFrame = 0;

struct RowLook
{
    const char* name;
    const char* icon;
    bool savesToComputer;
    bool autoOpenMark;
    bool deletable;
    const char* site; // the partner's public home page; null for file formats and TrainingPeaks
};

const RowLook LOOKS[] = {
    {"MapMyFitness", "mmf_ico.png", false, true, true, "https://www.mapmyfitness.com/"},
    {"RunKeeper", "rk_ico.png", false, true, true, "https://runkeeper.com/"},
    {"Strava", "strava.png", false, true, true, "https://www.strava.com/"},
    {"TrainingPeaks", "tp_ico.png", true, false, true, nullptr},
    {"Endomondo", "endomondo_ico.png", false, true, true, "https://www.endomondo.com/"},
    {"Taiwan Stridely", "tms_ico.png", false, true, true, "https://www.taiwanmobile.com/"},
    {"MyFitnessPal", "fp_ico.png", false, true, true, "https://www.myfitnesspal.com/"},
    {"Nike+", "nikeplus_ico.png", false, true, true, "https://www.nike.com/"},
    {"JAWBONE\u00ae UP", "jb_ico.png", false, false, true, "https://www.jawbone.com/"},
    {"Stridely Activity", "qlbin.png", true, false, false, nullptr},
    {"KML", "kml_ico.png", true, true, true, nullptr},
    {"HTML", "html_ico.png", true, false, true, nullptr},
    {"XML", "xml_ico.png", true, false, true, nullptr},
    {"CSV", "csv_ico.png", true, false, true, nullptr},
    {"GPX", "gpx_ico.png", true, false, true, nullptr},
    {"FIT", "fit_ico.png", true, false, true, nullptr},
    {"TCX", "tcx_ico.png", true, false, true, nullptr},
};
const int LOOK_COUNT = int(sizeof(LOOKS) / sizeof(LOOKS[0]));

const RowLook* lookOf(int aExporterType)
{
    return aExporterType >= 0 && aExporterType < LOOK_COUNT ? &LOOKS[aExporterType] : nullptr;
}
}

TarrowExporterItem::TarrowExporterItem(int aExporterType, QWidget* parent)
    : QWidget(parent), ui(new Ui::exportItem), iExporterType(aExporterType)
{
    Logger::LogInformation("TarrowExporterItem::TarrowExporterItem", QString());
    ui->setupUi(this);

    ui->exporter_loader_icon_->hide();
    ui->exporter_checkBox_open_->setEnabled(false);

    if (const RowLook* look = lookOf(iExporterType))
    {
        ui->pushButton_link->setText(QString::fromUtf8(look->name));
        ui->exporter_icon_->setPixmap(QPixmap(ICON_FOLDER + QLatin1String(look->icon)));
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
    ui->exporter_pushButton_bin->setEnabled(true);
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
    if (!site.isEmpty())
        emit showWebPage(site);
}

QString TarrowExporterItem::partnerSite(int aExporterType)
{
    const RowLook* look = lookOf(aExporterType);
    if (!look || !look->site)
        return QString();
    const QString site = QString::fromLatin1(look->site);
    // A settings file that cannot be used was logged at start; its links are not taken.
    const QString path = SystemConfig::GetSettingsFileName();
    if (!SettingsFile::problem(path).isEmpty())
        return site;
    QSettings settings(path, QSettings::IniFormat);
    return settings.value(QStringLiteral("PartnerSites/%1").arg(aExporterType), site).toString();
}
