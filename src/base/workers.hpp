#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

namespace corvella {

// Worker threads for work that may wait a long time (a request that never answers): a task never waits
// behind another, because a new thread starts whenever every thread is busy. Threads that stay idle for a
// while end. Any thread may submit.
class WorkerPool {
public:
    WorkerPool() = default;
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;
    // Waits for the running tasks to finish.
    ~WorkerPool();

    void submit(std::function<void()> task);

    // Threads alive now (for tests).
    std::size_t thread_count();

private:
    void work();

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_gone;
    std::deque<std::function<void()>> m_queue;
    std::size_t m_threads = 0;
    std::size_t m_idle = 0;
    bool m_stopping = false;
};

} // namespace corvella
