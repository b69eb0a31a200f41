#pragma once

#include <QString>

// Holds the crash-reporting exception handler for the run: made on the dump folder at start-up,
// deleted (which uninstalls the handler) after the controller is gone.
class CrashHandler
{
public:
    explicit CrashHandler(const QString& dumpFolder);
    ~CrashHandler();

    CrashHandler(const CrashHandler&) = delete;
    CrashHandler& operator=(const CrashHandler&) = delete;

    bool isInstalled() const;

private:
    struct Private;
    Private* d;
};
