/*
 * Starts the configured opener program detached, with the file's absolute path in native
 * separators as its only argument; an empty or relative path starts nothing.
 */
#include "DesktopOpener/DesktopOpener.h"

#include <QDir>
#include <QProcess>

DesktopOpener::DesktopOpener(const QString& aProgram) : iProgram(aProgram) {}

DesktopOpener::~DesktopOpener() = default;

bool DesktopOpener::openFile(const QString& aPath)
{
    if (aPath.isEmpty() || !QDir::isAbsolutePath(aPath))
        return false;
    return QProcess::startDetached(iProgram, {QDir::toNativeSeparators(aPath)});
}

QString DesktopOpener::program() const { return iProgram; }
