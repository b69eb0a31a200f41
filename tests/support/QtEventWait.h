#pragma once

#include <QObject>
#include <QPointer>

#include <functional>

class QSignalSpy;

// Runs the main thread's events, deferred deletions included, until the object is gone or the
// time is up; true when it is gone. Needs the QCoreApplication of the test program's main.
bool waitForDeletion(const QPointer<QObject>& object, int milliseconds);

// Runs the thread's events until the spy holds count signals or the time is up; true when it does.
bool waitFor(QSignalSpy& spy, int count, int milliseconds = 10000);

// Runs the thread's events, deferred deletions included, until the condition holds or the time is
// up; true when it holds.
bool waitFor(const std::function<bool()>& condition, int milliseconds = 10000);
