#pragma once

#include <QList>
#include <QWidget>

class QPushButton;
class QShowEvent;

namespace Ui
{
class exportersListForm;
}

// The exporter chooser: a small window listing the partner services and file formats this
// installation offers (ExporterTypes::chooserEntries, with the system switches), of which the user
// checks one. ADD reports the chosen exporter's number with addExport and closes; CANCEL closes.
// Closing only hides it: its owner shows it again, and the last choice stays checked and is
// reported again by a later ADD.
class TarrowExporters : public QWidget
{
    Q_OBJECT
public:
    // aShowTaiwanPartner: offer the Taiwanese partner service, when its switch is on too.
    TarrowExporters(bool aShowTaiwanPartner, QWidget* parent);
    ~TarrowExporters() override;

    // -1 until an entry is chosen.
    int selectedExporter() const;

signals:
    // Never -1.
    void addExport(int aExporterType);

public slots:
    void uncheckOtherButtons();
    void onAddExporters();
    void onCancelExport();

protected:
    // The kind labels end flush at the right of their rows, all as wide as the widest text.
    void showEvent(QShowEvent* aEvent) override;

private:
    void choose(int aEntry);

    bool iShowTaiwanPartner;
    Ui::exportersListForm* ui;
    int iSelectedExporter = -1;
    // Every entry's button, in the order of ExporterTypes::chooserEntries; the form owns them.
    QList<QPushButton*> iChoiceButtons;
};
