#pragma once

#include <QDialog>

class IniFile;

// Offers the clean-up of stale device entries. This platform keeps no such entries, so a
// clean-up is never needed.
class RegistryCleanupDialog : public QDialog
{
    Q_OBJECT
public:
    explicit RegistryCleanupDialog(QWidget* parent);
    ~RegistryCleanupDialog() override;

    bool isCleanupNeeded(const IniFile& preferences) const;

signals:
    void registryCleanup();
    void cancel();
};
