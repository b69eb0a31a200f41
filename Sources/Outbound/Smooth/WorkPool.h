#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace Smooth
{
// The threads that smooth traces, and the two coordinates of a trace, side by side. One pool
// per process, bounded: a batch of jobs runs on the calling thread and on as many idle workers
// as the thread count allows. The caller always works on its own batch, so batches may nest (a
// job may run a batch of its own) and several callers may share the workers. Jobs must not
// depend on one another: which thread runs which job is left to chance, the results are not.
class WorkPool
{
public:
    static WorkPool& instance();

    ~WorkPool();
    WorkPool(const WorkPool&) = delete;
    WorkPool& operator=(const WorkPool&) = delete;

    // Threads that work on one batch at the most, the caller's included: the machine's cores
    // (one on a one-core machine), at most kMostThreads. Tests set it.
    static constexpr int kMostThreads = 8;
    void setThreadCount(int threads);
    int getThreadCount() const;

    // Runs job(0) ... job(count - 1) and returns when all have ended; then rethrows the
    // exception of the first job (by index) that threw, if any.
    void run(std::size_t count, const std::function<void(std::size_t)>& job);

private:
    struct Batch;

    WorkPool();
    void workOn(Batch& batch);
    void serve();

    mutable std::mutex mMutex;
    std::condition_variable mWork;
    std::deque<Batch*> mWaiting; // batches that want more helpers
    std::vector<std::thread> mWorkers;
    int mThreads;
    bool mStopping = false;
};
}
