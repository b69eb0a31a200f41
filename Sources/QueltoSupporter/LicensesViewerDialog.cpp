#include "LicensesViewerDialog.h"

LicensesViewerDialog::LicensesViewerDialog(QWidget* parent) : QDialog(parent) {}
LicensesViewerDialog::~LicensesViewerDialog() = default;
