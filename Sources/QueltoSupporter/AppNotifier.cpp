/*
 * Forwards unhide, sleep and wake notifications to the controller while it is set, and turns an
 * open-file request into a Qt file-open event posted to the application object.
 */
#include "AppNotifier.h"

#include "MainWindow.h"

#include "TarrowBase/Logger.h"

#include <QCoreApplication>
#include <QFileOpenEvent>

AppNotifier::AppNotifier(MainWindow* controller) : iController(controller) {}

AppNotifier::~AppNotifier() { iController = nullptr; }

void AppNotifier::Start() {}
void AppNotifier::Stop() {}
// Once cleared, later notifications reach no controller; the destructor clears it the same way.
void AppNotifier::clearController() { iController = nullptr; }

void AppNotifier::Unhide()
{
    if (iController != nullptr)
        iController->onUnhide();
}

void AppNotifier::SleepSignal()
{
    Logger::LogInformation("AppNotifier::SleepSignal", QString());
    if (iController != nullptr)
        iController->SleepSignal();
}

void AppNotifier::WakeSignal()
{
    Logger::LogInformation("AppNotifier::WakeSignal", QString());
    if (iController != nullptr)
        iController->WakeSignal();
}

// Posted rather than sent, so the application handles it from its event loop and not inside this
// call.
void AppNotifier::OpenFile(const std::string& path)
{
    // The event queue owns and frees the event.
    QCoreApplication::postEvent(QCoreApplication::instance(), new QFileOpenEvent(QString::fromStdString(path)),
                                Qt::NormalEventPriority);
}

// Returns false for every event, so none is consumed here.
bool AppNotifier::FilterEvent(void*) { return false; }
