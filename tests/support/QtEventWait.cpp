#include "QtEventWait.h"

#include <QTest>

bool waitForDeletion(const QPointer<QObject>& object, int milliseconds)
{
    return QTest::qWaitFor([&object] { return object.isNull(); }, milliseconds);
}
