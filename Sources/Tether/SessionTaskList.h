#pragma once

#include <QMutex>
#include <QSemaphore>

#include <cstddef>
#include <vector>

class ISessionTask;

// The queued tasks of one session. Any thread may add; the scheduler thread takes, blocking
// while the list is empty. The list owns the tasks in it.
class SessionTaskList
{
public:
    class IScheduleStrategy
    {
    public:
        virtual ~IScheduleStrategy() = default;
        // The index of the task to run next; tasks is never empty.
        virtual std::size_t Choose(const std::vector<ISessionTask*>& tasks) = 0;
    };

    SessionTaskList() = default;
    virtual ~SessionTaskList();

    virtual void Clear();
    // Takes ownership of the task.
    virtual void Add(ISessionTask* task);
    // Blocks until a task is queued; null only when a Clear emptied the list meanwhile.
    virtual ISessionTask* Take(IScheduleStrategy* strategy);

private:
    SessionTaskList(const SessionTaskList&) = delete;
    SessionTaskList& operator=(const SessionTaskList&) = delete;

    std::vector<ISessionTask*> mTasks;
    QMutex mMutex;
    QSemaphore mQueued;  // counts mTasks, so Take can wait without holding the mutex
};
