#pragma once

#include <QDialog>
#include <QList>
#include <QString>

class IniFile;
class QProcess;

namespace Ui
{
class RegistryCleanupDialog;
}

// Offers the maker's clean-up program when very many watches have left device keys behind. The
// registry is Registry.ini (SystemConfig::GetRegistryPath), keyed by the device key paths below;
// a key's sub-keys (its sub-groups) are the watches seen. The clean-up program
// (SystemConfig::GetRegistryCleanupExePath) is started without a shell and without arguments and
// runs while the window goes on answering; cleanupFinished() says it ended.
class RegistryCleanupDialog : public QDialog
{
    Q_OBJECT
public:
    static constexpr int DEFAULT_LIMIT = 50;
    static constexpr quint16 VENDOR_ID = 0x1390;
    // The watches' product ids, in the order they are counted.
    static QList<quint16> productIds();
    // "HKEY_LOCAL_MACHINE/SYSTEM/CurrentControlSet/Enum/USB/VID_1390&PID_7474" for 0x7474: the
    // registry key with slashes, as QSettings names groups.
    static QString deviceKey(quint16 productId);

    explicit RegistryCleanupDialog(QWidget* parent);
    ~RegistryCleanupDialog() override;

    // More device keys than "Notifications"/"AlertInstalledLimit" allows (50 without the key; 0,
    // or a text that is no number, switches the check off). Never while the clean-up runs.
    bool isCleanupNeeded(const IniFile& preferences) const;
    // Starts the clean-up program, or only logs when none is configured or one already runs.
    void runCleanupProgram();
    bool isCleanupRunning() const;

signals:
    void registryCleanup();
    void cancel();
    // The clean-up program ended, or could not start; also after a request with none configured.
    void cleanupFinished();

public slots:
    void onCancel();
    void onCleanup();

protected:
    // The window's close button counts as "Cancel"; a close of the hidden dialog says nothing.
    void closeEvent(QCloseEvent* event) override;

private:
    void onCleanupEnded();

    Ui::RegistryCleanupDialog* iUi;
    QProcess* iCleanup = nullptr;
};
