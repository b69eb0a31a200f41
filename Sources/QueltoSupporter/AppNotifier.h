#pragma once

#include "IApplicationNotifier.h"
#include "IEventFilter.h"

class MainWindow;

// Passes the platform's notifications to the tray controller. Nothing on this platform feeds it
// yet; Start and Stop have nothing to set up.
class AppNotifier : public IApplicationNotifier, public IEventFilter
{
public:
    explicit AppNotifier(MainWindow* controller);
    ~AppNotifier() override;

    void Start();
    void Stop();

    void Unhide() override;
    void SleepSignal() override;
    void WakeSignal() override;
    void OpenFile(const std::string& path) override;
    bool FilterEvent(void* event) override;

    void clearController();

private:
    MainWindow* iController;
};
