#pragma once

#include <QString>
#include <QWidget>

class QTimer;

namespace Ui
{
class exportItem;
}

// One row of the watch window's export list: an exporter's icon, name, kind, sign-in spinner,
// auto-open mark and delete button. The row decides nothing: the window drives it.
class TarrowExporterItem : public QWidget
{
    Q_OBJECT
public:
    TarrowExporterItem(int aExporterType, QWidget* parent);
    ~TarrowExporterItem() override;

    int exporterType() const;

    void startSpinner();
    void stopSpinner();
    void enableItem();
    void disableItem();

    // The partner's public web site shown when its name is pressed; empty for types without one.
    // The settings file's group "PartnerSites" may replace it (key: the exporter type number).
    static QString partnerSite(int aExporterType);

signals:
    void deleteExportItem(int aExporterType);
    void showWebPage(QString aUrl);

public slots:
    void onDeleteExportItem();
    void onShowWebLink();
    void onUpdateSpinner();

private:
    Ui::exportItem* ui;
    int iExporterType;
    QTimer* iSpinnerTimer = nullptr;
};
