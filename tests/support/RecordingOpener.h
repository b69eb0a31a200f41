#pragma once

#include "DesktopOpener/DesktopOpener.h"

#include <QString>
#include <QStringList>

// The desktop opener of the tests: records what it is asked to open and answers as told; nothing
// is started.
class RecordingOpener : public DesktopOpener
{
public:
    RecordingOpener(QStringList& aOpened, const bool& aStarts) : iOpened(aOpened), iStarts(aStarts) {}
    bool openFile(const QString& aPath) override
    {
        iOpened << aPath;
        return iStarts;
    }

private:
    QStringList& iOpened;
    const bool& iStarts;
};
