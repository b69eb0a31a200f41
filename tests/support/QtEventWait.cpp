#include "QtEventWait.h"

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
    while (spy.count() < count && timer.elapsed() < milliseconds)
        spy.wait(50);
    return spy.count() >= count;
}
