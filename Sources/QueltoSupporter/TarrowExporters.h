#pragma once

#include <QWidget>

// The exporter chooser: a small window in which the user picks one exporter to add; ADD reports
// the chosen exporter type (the preference number of ExporterTypes) with addExport and closes it.
// This is the interface the watch window relies on; the chooser's form comes with its own change.
class TarrowExporters : public QWidget
{
    Q_OBJECT
public:
    // aWithTaiwanStridely: the Taiwanese partner's entry may be offered.
    explicit TarrowExporters(bool aWithTaiwanStridely, QWidget* aParent = nullptr);
    ~TarrowExporters() override;

signals:
    void addExport(int aExporterType);
};
