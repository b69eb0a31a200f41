#pragma once

// For the sanitizer build's leak check: the offscreen platform keeps its screen objects to the
// end of the process (Qt's own allocations, reached only from Qt's libraries). Test programs with
// widgets use them, and so do the programs they start.
inline const char* qtLeakSuppressions()
{
    return "leak:libqoffscreen.so\n"
           "leak:libQt5Gui.so\n"
           "leak:QtSharedPointer::ExternalRefCountData::getAndRef\n";
}
