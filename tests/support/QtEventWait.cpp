/*
 * Bounded waits for tests. Each one checks its condition between short rounds of event processing
 * and returns whether the condition held at the end, so a timeout reads as false rather than a
 * hang.
 */
#include "QtEventWait.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>

bool waitForDeletion(const QPointer<QObject>& object, int milliseconds)
{
    return QTest::qWaitFor([&object] { return object.isNull(); }, milliseconds);
}

bool waitFor(QSignalSpy& spy, int count, int milliseconds)
{
    QElapsedTimer timer;
    timer.start();
    // Each round waits at most 50 ms, so the deadline can be overrun by up to one round.
    while (spy.count() < count && timer.elapsed() < milliseconds)
        spy.wait(50);
    return spy.count() >= count;
}

bool waitFor(const std::function<bool()>& condition, int milliseconds)
{
    // Each round runs everything that is due, and what that posts, before the condition is asked
    // again.
    QElapsedTimer timer;
    timer.start();
    while (!condition() && timer.elapsed() < milliseconds)
    {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return condition();
}
