/*
 * Installs the process's crash handler. The constructor makes sure the dump folder exists, keeps
 * its path, and creates an ExceptionHandler on it with HANDLER_ALL and callbacks that let every
 * dump be written. The destructor deletes that handler, then the private data.
 */
#include "CrashHandler.h"

#include "Breakpad/ExceptionHandler.h"

#include <QDir>

#include <string>

struct CrashHandler::Private
{
    std::string dumpFolder;
    ExceptionHandler* handler = nullptr;
};

namespace
{
// Always let the handler write the dump.
bool filterCallback(void*) { return true; }

// A written dump counts as handled.
bool minidumpCallback(const char*, void*, bool succeeded) { return succeeded; }
}

CrashHandler::CrashHandler(const QString& dumpFolder) : d(new Private)
{
    QDir().mkpath(dumpFolder);
    d->dumpFolder = dumpFolder.toStdString();
    d->handler = new ExceptionHandler(dumpFolder.toStdWString(), filterCallback, minidumpCallback, d,
                                      ExceptionHandler::HANDLER_ALL);
}

CrashHandler::~CrashHandler()
{
    delete d->handler;
    delete d;
}

// False when no handler was made, or when the handler reports itself not installed.
bool CrashHandler::isInstalled() const { return d->handler != nullptr && d->handler->isInstalled(); }
