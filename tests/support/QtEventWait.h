#pragma once

#include <QObject>
#include <QPointer>

// Runs the main thread's events, deferred deletions included, until the object is gone or the
// time is up; true when it is gone. Needs the QCoreApplication of the test program's main.
bool waitForDeletion(const QPointer<QObject>& object, int milliseconds);
