#include "RegistryCleanupDialog.h"

#include "TarrowBase/IniFile.h"

RegistryCleanupDialog::RegistryCleanupDialog(QWidget* parent) : QDialog(parent) {}
RegistryCleanupDialog::~RegistryCleanupDialog() = default;
bool RegistryCleanupDialog::isCleanupNeeded(const IniFile&) const { return false; }
