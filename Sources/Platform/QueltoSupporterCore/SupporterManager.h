#pragma once

#include "QueltoSupporterCore/ConfigurationItem.h"

#include <QList>
#include <QObject>

class IReachabilityProbe;

// The supporter's services of the running program: its preferences, the internet test and the
// memory of the last connected device. Start and Stop bracket a run of the controller.
class SupporterManager : public QObject
{
    Q_OBJECT
public:
    // How long the internet test waits for the host.
    static constexpr int TEST_TIMEOUT_MS = 10000;

    explicit SupporterManager(QObject* parent = nullptr);
    ~SupporterManager() override;

    // Reads the supporter's preferences (section "Supporter" of prefs.ini); false when none.
    bool InitPreferences();
    void Start();
    // Also drops an internet test still running: it reports nothing.
    void Stop();
    bool isStarted() const;
    // Probes the configured host once (SystemConfig's default ping host and ping port) and
    // reports the result with internetConnectionStatus. Without a host nothing is tested or
    // reported; a call while a test runs adds nothing.
    void TestInternetConnection();
    // Logs the code with the last connected device.
    void CheckLastConnectedDevice(int code);
    QList<ConfigurationItem> getPreferences() const;
    // Replaces the probe (the manager takes it); tests script answers with it.
    void setProbe(IReachabilityProbe* probe);

signals:
    // 0: the test host answered; otherwise the probe's error (see IReachabilityProbe).
    void internetConnectionStatus(int status);

private:
    void onProbeFinished(int aErrorCode);

    QList<ConfigurationItem> iPreferences;
    IReachabilityProbe* iProbe = nullptr;
    bool iStarted = false;
};
