// Restarts itself as the legal documents' language choice restarts the program: a first run (no
// argument) takes the single-instance claim, starts its copy through ApplicationRestart with one
// empty argument and stays until the copy has reported; the copy writes what it found to the file
// named by RESTART_PROBE_RESULT and ends.
#include "ApplicationRestart.h"

#include "QtSingleApplication/QtSingleApplication.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>

int main(int argc, char** argv)
{
    QtSingleApplication application(argc, argv, false);
    const QString result = qEnvironmentVariable("RESTART_PROBE_RESULT");
    const QStringList arguments = QCoreApplication::arguments().mid(1);
    if (!arguments.isEmpty())
    {
        QFile file(result);
        if (!file.open(QIODevice::WriteOnly))
            return 3;
        file.write(QStringLiteral("arguments=%1 empty=%2 running=%3 holds=%4 program=%5\n")
                       .arg(arguments.size())
                       .arg(arguments.first().isEmpty())
                       .arg(application.isRunning())
                       .arg(application.holdsClaim())
                       .arg(QCoreApplication::applicationFilePath())
                       .toUtf8());
        return 0;
    }
    if (!application.holdsClaim())
        return 2;
    if (!ApplicationRestart::start({QString()}))
        return 4;
    // Still running while the copy starts, as the program is while it shuts down.
    QDeadlineTimer deadline(30000);
    while (!QFileInfo::exists(result) && !deadline.hasExpired())
        QThread::msleep(20);
    return QFileInfo::exists(result) ? 0 : 5;
}
