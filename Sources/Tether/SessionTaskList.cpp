/*
 * Pairs a vector of owned task pointers with a semaphore whose count matches its size: Add pushes
 * then releases, Take waits on the semaphore before locking, and Clear drains both together.
 */
#include "Tether/SessionTaskList.h"

#include "Tether/ISessionTask.h"

SessionTaskList::~SessionTaskList()
{
    for (ISessionTask* task : mTasks)
        delete task;
}

void SessionTaskList::Clear()
{
    QMutexLocker lock(&mMutex);
    // Takes the whole count under the mutex so that count and vector stay equal.
    mQueued.tryAcquire(mQueued.available());
    for (ISessionTask* task : mTasks)
        delete task;
    mTasks.clear();
}

void SessionTaskList::Add(ISessionTask* task)
{
    if (!task)
        return;
    QMutexLocker lock(&mMutex);
    mTasks.push_back(task);
    mQueued.release(1);
}

ISessionTask* SessionTaskList::Take(IScheduleStrategy* strategy)
{
    mQueued.acquire(1);
    QMutexLocker lock(&mMutex);
    // An empty list after a permit means a Clear ran between the acquire and the lock.
    if (mTasks.empty())
        return nullptr;
    std::size_t chosen = strategy ? strategy->Choose(mTasks) : 0;
    // An out-of-range choice falls back to the first task.
    if (chosen >= mTasks.size())
        chosen = 0;
    ISessionTask* task = mTasks[chosen];
    mTasks.erase(mTasks.begin() + static_cast<std::ptrdiff_t>(chosen));
    return task;
}
