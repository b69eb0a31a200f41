#include "Tether/FitnessTaskScheduler.h"

#include "Tether/FitnessSession.h"
#include "Tether/ISessionTask.h"
#include "Tether/SessionTasks.h"

#include "TarrowBase/Logger.h"

#include <exception>

namespace
{
const unsigned int TASK_FAILED = 998;

// A task that throws must not end the session's thread; the next task still runs.
void runGuarded(ISessionTask* task)
{
    try
    {
        task->Run();
    }
    catch (const std::exception& e)
    {
        Logger::LogError(TASK_FAILED, "FitnessTaskScheduler::onStart", QString::fromLocal8Bit(e.what()));
    }
    catch (...)
    {
        Logger::LogError(TASK_FAILED, "FitnessTaskScheduler::onStart", QStringLiteral("Unknown exception"));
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
        if (!task)
            continue;
        runGuarded(task);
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
