#pragma once

#include <QDialog>

// Shows the licences of the program's parts; the page comes with the licences work.
class LicensesViewerDialog : public QDialog
{
    Q_OBJECT
public:
    explicit LicensesViewerDialog(QWidget* parent);
    ~LicensesViewerDialog() override;
};
