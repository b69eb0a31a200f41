#pragma once

#include <QObject>

// How the watch window and its helpers let go of an object they own: every connection of it is
// removed, and it is deleted once control is back in its event loop.
inline void releaseObject(QObject* aObject)
{
    if (!aObject)
        return;
    QObject::disconnect(aObject, nullptr, nullptr, nullptr);
    aObject->deleteLater();
}
