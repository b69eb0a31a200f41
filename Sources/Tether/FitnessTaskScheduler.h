#pragma once

#include "Tether/SessionTaskList.h"

#include <QObject>

class FitnessSession;

// Runs the tasks of one session on the session's thread, the most urgent first, until an exit
// task stops it. Deleting it ends the executing session.
class FitnessTaskScheduler : public QObject, public SessionTaskList::IScheduleStrategy
{
    Q_OBJECT

public:
    // Takes ownership of the task list.
    FitnessTaskScheduler(SessionTaskList* tasks, FitnessSession* session);
    ~FitnessTaskScheduler() override;

    // The lowest priority value; among equal values the task added first.
    std::size_t Choose(const std::vector<ISessionTask*>& tasks) override;

    // Clears the running flag; only the exit task calls it, on the session's thread.
    void Stop() { mRunning = false; }

signals:
    void finished();

public slots:
    // Loops for the life of the session.
    void onStart();
    // Callable from any thread: queues the exit task behind the priority-0 work already queued.
    void onExit();

private:
    SessionTaskList* mTasks;
    FitnessSession* mSession;
    bool mRunning = true;
};
