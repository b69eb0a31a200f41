/*
 * Runs the exporter chooser over a form of 17 entries found by name: "widget_N" holds an entry,
 * "exporter_N" is its button and "label_N" its kind text. The constructor hides entries that
 * ExporterTypes switches off, that need the partner flag when it is not set, or whose button the
 * form disabled. It then ties each chooser entry's button to exclusive checking and, for real
 * exporter numbers, to choose(). ADD emits addExport with the last choice and closes; CANCEL only
 * closes. Each non-spontaneous show right-aligns all kind labels to one common width.
 */
#include "TarrowExporters.h"

#include "ExporterTypes.h"
#include "ui_exportersListForm.h"

#include "TarrowBase/Logger.h"

#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>

namespace
{
// Form entries are numbered 0 to 16.
const int FORM_ENTRIES = 17;

QString entryName(const char* aWidget, int aEntry)
{
    // Example: ("label", 3) gives "label_3".
    return QStringLiteral("%1_%2").arg(QLatin1String(aWidget)).arg(aEntry);
}
}

TarrowExporters::TarrowExporters(bool aShowTaiwanPartner, QWidget* parent)
    : QWidget(parent),
      iShowTaiwanPartner(aShowTaiwanPartner),
      ui(new Ui::exportersListForm)
{
    Logger::LogEntry("TarrowExporters::TarrowExporters");
    ui->setupUi(this);

    const QVector<ExporterTypes::ChooserEntry>& entries = ExporterTypes::chooserEntries();
    for (const ExporterTypes::ChooserEntry& entry : entries)
    {
        // An entry with no offered callback counts as offered.
        const bool switchedOff = entry.offered && !entry.offered();
        if (switchedOff || (entry.needsPartnerFlag && !iShowTaiwanPartner))
            findChild<QWidget*>(entryName("widget", entry.formEntry))->hide();
    }
    // The form disables the entries this program does not offer.
    for (int entry = 0; entry < FORM_ENTRIES; ++entry)
    {
        // This loop covers every form entry, including those that no chooser entry names.
        if (!findChild<QPushButton*>(entryName("exporter", entry))->isEnabled())
            findChild<QWidget*>(entryName("widget", entry))->hide();
        // A press on the kind label is a press on its entry.
        findChild<QLabel*>(entryName("label", entry))->setAttribute(Qt::WA_TransparentForMouseEvents);
    }

    for (int index = 0; index < entries.size(); ++index)
    {
        // index is the position in chooserEntries, not the form entry number; choose() maps it
        // back to the entry.
        auto* button = findChild<QPushButton*>(entryName("exporter", entries.at(index).formEntry));
        iChoiceButtons.append(button);
        connect(button, &QPushButton::clicked, this, &TarrowExporters::uncheckOtherButtons);
        // After the unchecking: it runs first on every click.
        if (entries.at(index).number >= 0)
            connect(button, &QPushButton::clicked, this, [this, index]() { choose(index); });
    }
    connect(ui->pushButton, &QPushButton::clicked, this, &TarrowExporters::onAddExporters);
    connect(ui->pushButton_cancel, &QPushButton::clicked, this, &TarrowExporters::onCancelExport);
}

TarrowExporters::~TarrowExporters()
{
    Logger::LogEntry("TarrowExporters::~TarrowExporters");
    delete ui;
}

int TarrowExporters::selectedExporter() const { return iSelectedExporter; }

void TarrowExporters::choose(int aEntry)
{
    const ExporterTypes::ChooserEntry& entry = ExporterTypes::chooserEntries().at(aEntry);
    Logger::LogEntry(QByteArray("TarrowExporters::on").append(entry.name).append("Selected").constData());
    ui->pushButton->setEnabled(true);
    iSelectedExporter = entry.number;
}

void TarrowExporters::uncheckOtherButtons()
{
    // The buttons are made exclusive by hand: all are unchecked, then the clicked sender is
    // checked again.
    for (QPushButton* button : qAsConst(iChoiceButtons))
        button->setChecked(false);
    if (auto* clicked = qobject_cast<QPushButton*>(sender()))
        clicked->setChecked(true);
}

void TarrowExporters::onAddExporters()
{
    const char* where = "TarrowExporters::onAddExporters";
    Logger::LogEntry(where);
    // -1 means nothing was chosen; the chooser closes and the number is logged either way.
    if (iSelectedExporter == -1)
        Logger::LogInformation(where, QStringLiteral("Invalid exporter"));
    else
        emit addExport(iSelectedExporter);
    Logger::LogInformation(where, QString::number(iSelectedExporter));
    close();
}

void TarrowExporters::onCancelExport()
{
    Logger::LogEntry("TarrowExporters::onCancelExport");
    close();
}

void TarrowExporters::showEvent(QShowEvent* aEvent)
{
    // Restoring a minimised chooser changes no text.
    if (aEvent->spontaneous())
        return;
    QList<QLabel*> labels;
    int width = 0;
    for (int entry = 0; entry < FORM_ENTRIES; ++entry)
    {
        QLabel* label = findChild<QLabel*>(entryName("label", entry));
        labels.append(label);
        const int textWidth = QFontMetrics(label->font()).boundingRect(label->text()).width();
        // The width is the widest text or current label width seen, so labels never shrink from
        // one show to the next.
        width = qMax(width, qMax(textWidth, label->width()));
    }
    // Example: with a parent 200 wide and a common width of 60, each label moves to x = 141,
    // keeping its y and height.
    for (QLabel* label : qAsConst(labels))
        label->setGeometry(label->parentWidget()->width() - width + 1, label->y(), width, label->height());
}
