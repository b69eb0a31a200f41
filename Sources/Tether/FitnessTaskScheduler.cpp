/*
 * Runs one session's tasks on its thread. onStart repeatedly takes a task from the list, which
 * calls back into Choose to pick it, runs it under runGuarded and deletes it, until mRunning is
 * cleared; then it emits finished. onExit queues an ExitSchedulerTask from any thread. The
 * destructor deletes the task list before destroying the session.
 */
#include "Tether/FitnessTaskScheduler.h"

#include "Tether/FitnessSession.h"
#include "Tether/ISessionTask.h"
#include "Tether/SessionTasks.h"

#include "TarrowBase/Logger.h"

#include <exception>
#include <string>

namespace
{
const unsigned int TASK_FAILED = 998;

void logThrown(const QString& what)
{
    Logger::LogError(TASK_FAILED, "FitnessTaskScheduler::onStart", what);
}

// A task that throws must not end the session's thread: its failure is logged and reported as
// a session error (the connection has closed what it had open on the watch), and the next
// task runs.
void runGuarded(ISessionTask* task)
{
    std::string what;
    try
    {
        task->Run();
        return;
    }
    catch (const std::exception& e)
    {
        what = e.what();
    }
    catch (...)
    {
        what = "Unknown exception";
    }
    logThrown(QString::fromLocal8Bit(what.c_str()));
    // Reporting is guarded too, so a ReportThrown that throws is only logged and still cannot end
    // the loop.
    try
    {
        task->ReportThrown(what);
    }
    catch (const std::exception& e)
    {
        logThrown(QString::fromLocal8Bit(e.what()));
    }
    catch (...)
    {
        logThrown(QStringLiteral("Unknown exception while reporting"));
    }
}
}

FitnessTaskScheduler::FitnessTaskScheduler(SessionTaskList* tasks, FitnessSession* session)
    : mTasks(tasks), mSession(session)
{
}

FitnessTaskScheduler::~FitnessTaskScheduler()
{
    delete mTasks;
    if (mSession)
        mSession->Destroy();
}

// Strict less-than keeps the earliest of equal values: priorities {2, 1, 1} give index 1.
std::size_t FitnessTaskScheduler::Choose(const std::vector<ISessionTask*>& tasks)
{
    std::size_t chosen = 0;
    for (std::size_t i = 1; i < tasks.size(); ++i)
    {
        if (tasks[i]->GetPriority() < tasks[chosen]->GetPriority())
            chosen = i;
    }
    return chosen;
}

void FitnessTaskScheduler::onStart()
{
    while (mRunning)
    {
        ISessionTask* task = mTasks->Take(this);
        // A null take runs nothing, and the loop tests mRunning again.
        if (!task)
            continue;
        runGuarded(task);
        // The task is deleted whether it ran or threw.
        delete task;
    }
    emit finished();
}

void FitnessTaskScheduler::onExit()
{
    try
    {
        mTasks->Add(new ExitSchedulerTask(this));
    }
    catch (const std::exception& e)
    {
        Logger::LogError(TASK_FAILED, "FitnessTaskScheduler::onExit", QString::fromLocal8Bit(e.what()));
    }
}
