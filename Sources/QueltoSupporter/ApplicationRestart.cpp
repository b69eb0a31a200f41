/*
 * Starts a new copy of the running program through a replaceable starter kept in a function-local
 * static, after releasing this instance's single-instance claim when the application object is a
 * QtSingleApplication.
 */
#include "ApplicationRestart.h"

#include "QtSingleApplication/QtSingleApplication.h"
#include "TarrowBase/Logger.h"

#include <QCoreApplication>
#include <QProcess>

namespace
{
ApplicationRestart::Starter& starter()
{
    static ApplicationRestart::Starter set;
    return set;
}
}

void ApplicationRestart::setStarter(Starter aStarter) { starter() = std::move(aStarter); }

bool ApplicationRestart::start(const QStringList& aArguments)
{
    // Skipped when the application object is not a QtSingleApplication, such as a plain
    // QCoreApplication.
    if (auto* application = qobject_cast<QtSingleApplication*>(QCoreApplication::instance()))
        application->releaseClaim();
    const QString program = QCoreApplication::applicationFilePath();
    // An empty starter falls back to QProcess::startDetached; the outcome is logged either way.
    const bool started = starter() ? starter()(program, aArguments) : QProcess::startDetached(program, aArguments);
    if (started)
        Logger::LogInformation("ApplicationRestart::start", QStringLiteral("Started %1").arg(program));
    else
        Logger::LogWarning("ApplicationRestart::start", QStringLiteral("Could not start %1").arg(program));
    return started;
}
