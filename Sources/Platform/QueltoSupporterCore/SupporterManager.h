#pragma once

#include "QueltoSupporterCore/ConfigurationItem.h"

#include <QList>
#include <QObject>

// The supporter's services of the running program: its preferences, the internet test and the
// memory of the last connected device. Start and Stop bracket a run of the controller.
class SupporterManager : public QObject
{
    Q_OBJECT
public:
    explicit SupporterManager(QObject* parent = nullptr);
    ~SupporterManager() override;

    // Reads the supporter's preferences (section "Supporter" of prefs.ini); false when none.
    bool InitPreferences();
    void Start();
    void Stop();
    bool isStarted() const;
    // The internet test comes with the reachability work; it reports nothing yet.
    void TestInternetConnection();
    // Logs the code with the last connected device.
    void CheckLastConnectedDevice(int code);
    QList<ConfigurationItem> getPreferences() const;

signals:
    // 0: the test target answered.
    void internetConnectionStatus(int status);

private:
    QList<ConfigurationItem> iPreferences;
    bool iStarted = false;
};
