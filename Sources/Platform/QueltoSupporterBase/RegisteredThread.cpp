/*
 * Keeps a process-wide list of the threads that exist: each constructor adds its thread and each
 * destructor removes it, both under one mutex, so RegisteredNames can copy the names in creation
 * order from any thread.
 */
#include "QueltoSupporterBase/RegisteredThread.h"

#include <QMutex>
#include <QMutexLocker>

namespace
{
QMutex registryMutex;
QList<RegisteredThread*>& registry()
{
    static QList<RegisteredThread*> threads;
    return threads;
}
}

RegisteredThread::RegisteredThread(QObject* parent, const QString& name) : QThread(parent), iName(name)
{
    setObjectName(name);
    QMutexLocker lock(&registryMutex);
    registry().append(this);
}

RegisteredThread::~RegisteredThread()
{
    QMutexLocker lock(&registryMutex);
    registry().removeAll(this);
}

QString RegisteredThread::getName() const { return iName; }

QStringList RegisteredThread::RegisteredNames()
{
    QMutexLocker lock(&registryMutex);
    QStringList names;
    for (const RegisteredThread* thread : registry())
        names << thread->iName;
    return names;
}
