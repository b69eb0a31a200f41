#pragma once

#include <QString>
#include <QStringList>

#include <functional>

// Starts a new copy of the program for a restart while this one is still ending: this instance
// first lets go of its single-instance claim (QtSingleApplication::releaseClaim), so that the copy
// passes the check instead of handing its argument to us. The copy is the program file itself
// (QCoreApplication::applicationFilePath), not the first command-line argument, which need not be
// a path; it is started detached, without a shell.
class ApplicationRestart
{
public:
    using Starter = std::function<bool(const QString& aProgram, const QStringList& aArguments)>;

    // Tests record the start in place of making it; an empty starter restores the detached start.
    static void setStarter(Starter aStarter);
    // True when the copy started.
    static bool start(const QStringList& aArguments);
};
