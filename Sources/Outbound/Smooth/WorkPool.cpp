/*
 * Runs a batch of independent jobs on the calling thread plus helper workers that are created when
 * first needed and then kept. run puts a stack-held Batch on the waiting queue, workers in serve
 * take it, and every thread claims indices from one atomic counter in workOn. The pool mutex
 * guards the queue, the helper counts and the thread settings; each batch's own mutex guards its
 * completion counts, which run waits on before it rethrows any error.
 */
#include "Outbound/Smooth/WorkPool.h"

#include <algorithm>
#include <atomic>
#include <exception>

namespace Smooth
{
struct WorkPool::Batch
{
    Batch(std::size_t count, const std::function<void(std::size_t)>& job) : count(count), job(job), errors(count) {}

    const std::size_t count;
    // A reference to the caller's function; it stays valid only because run does not return before
    // every job has ended and every helper has left.
    const std::function<void(std::size_t)>& job;
    std::atomic<std::size_t> next{0};
    // One slot per index, so each job stores its own exception without locking and run can report
    // the lowest index that threw.
    std::vector<std::exception_ptr> errors;
    int helpersWanted = 0; // guarded by the pool's mutex

    // Guarded by mutex: the caller waits until every job has ended and every helper has left.
    std::mutex mutex;
    std::condition_variable finished;
    std::size_t done = 0;
    int helping = 0;
};

WorkPool& WorkPool::instance()
{
    static WorkPool pool;
    return pool;
}

WorkPool::WorkPool()
{
    const unsigned cores = std::thread::hardware_concurrency();
    // hardware_concurrency may report 0; the clamp turns that into one thread.
    mThreads = std::clamp(static_cast<int>(cores), 1, kMostThreads);
}

WorkPool::~WorkPool()
{
    {
        const std::lock_guard<std::mutex> lock(mMutex);
        // Workers check mStopping before the queue, so they exit even while batches are still
        // waiting.
        mStopping = true;
    }
    mWork.notify_all();
    for (std::thread& worker : mWorkers)
        worker.join();
}

void WorkPool::setThreadCount(int threads)
{
    const std::lock_guard<std::mutex> lock(mMutex);
    mThreads = std::clamp(threads, 1, kMostThreads);
}

int WorkPool::getThreadCount() const
{
    const std::lock_guard<std::mutex> lock(mMutex);
    return mThreads;
}

void WorkPool::run(std::size_t count, const std::function<void(std::size_t)>& job)
{
    if (count == 0)
        return;
    Batch batch(count, job);
    bool shared = false;
    {
        const std::lock_guard<std::mutex> lock(mMutex);
        // One helper per job beyond the caller's own, capped by the thread count: 2 jobs at 8
        // threads ask for 1 helper, 100 jobs for 7.
        const int helpers = static_cast<int>(std::min<std::size_t>(count - 1, static_cast<std::size_t>(mThreads - 1)));
        if (helpers > 0) {
            // Workers are made as they are first needed and then kept.
            while (static_cast<int>(mWorkers.size()) < mThreads - 1)
                mWorkers.emplace_back([this] { serve(); });
            batch.helpersWanted = helpers;
            mWaiting.push_back(&batch);
            shared = true;
        }
    }
    if (shared)
        mWork.notify_all();

    workOn(batch);

    if (shared) {
        // No helper joins once the batch is out of the queue; those that joined are counted.
        const std::lock_guard<std::mutex> lock(mMutex);
        const auto it = std::find(mWaiting.begin(), mWaiting.end(), &batch);
        if (it != mWaiting.end())
            mWaiting.erase(it);
    }
    {
        std::unique_lock<std::mutex> lock(batch.mutex);
        // A helper counted in helping may still be inside workOn after the last job has ended;
        // waiting for zero keeps the Batch alive until it has left.
        batch.finished.wait(lock, [&batch] { return batch.done == batch.count && batch.helping == 0; });
    }
    for (const std::exception_ptr& error : batch.errors) {
        if (error)
            std::rethrow_exception(error);
    }
}

void WorkPool::workOn(Batch& batch)
{
    for (;;) {
        // fetch_add hands out each index exactly once across all threads; any value past count
        // just ends this thread's loop.
        const std::size_t index = batch.next.fetch_add(1);
        if (index >= batch.count)
            return;
        try {
            batch.job(index);
        } catch (...) {
            batch.errors[index] = std::current_exception();
        }
        const std::lock_guard<std::mutex> lock(batch.mutex);
        if (++batch.done == batch.count)
            batch.finished.notify_all();
    }
}

void WorkPool::serve()
{
    std::unique_lock<std::mutex> lock(mMutex);
    for (;;) {
        mWork.wait(lock, [this] { return mStopping || !mWaiting.empty(); });
        if (mStopping)
            return;
        Batch* batch = mWaiting.front();
        // The batch leaves the queue as soon as it has all the helpers it asked for.
        if (--batch->helpersWanted == 0)
            mWaiting.pop_front();
        {
            // Still under the pool's lock, so the batch's caller waits for this helper.
            const std::lock_guard<std::mutex> batchLock(batch->mutex);
            ++batch->helping;
        }
        lock.unlock();
        workOn(*batch);
        {
            const std::lock_guard<std::mutex> batchLock(batch->mutex);
            --batch->helping;
            batch->finished.notify_all();
        }
        // The batch may be gone from here on.
        lock.lock();
    }
}
}
