/*
 * Runs each submitted task on a detached thread, starting a new thread unless enough idle threads
 * are waiting. The queue and all counters sit under one mutex.
 */
#include "base/workers.hpp"

#include <chrono>
#include <thread>

#include "base/logging.hpp"

namespace corvella {
namespace {
constexpr auto idle_lifetime = std::chrono::seconds(30);
} // namespace

WorkerPool::~WorkerPool()
{
    std::unique_lock lock(m_mutex);
    m_stopping = true;
    m_wake.notify_all();
    // Threads empty the queue before they look at m_stopping, so queued tasks still run. Each
    // thread's exit lowers m_threads and signals m_gone.
    m_gone.wait(lock, [this] { return m_threads == 0; });
}

void WorkerPool::submit(std::function<void()> task)
{
    const std::scoped_lock lock(m_mutex);
    m_queue.push_back(std::move(task));
    // Idle threads already woken for earlier tasks are not free for this one.
    if (m_idle >= m_queue.size()) {
        m_wake.notify_one();
        return;
    }
    ++m_threads;
    std::thread([this] { work(); }).detach();
}

std::size_t WorkerPool::thread_count()
{
    const std::scoped_lock lock(m_mutex);
    return m_threads;
}

void WorkerPool::work()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        if (!m_queue.empty()) {
            auto task = std::move(m_queue.front());
            m_queue.pop_front();
            lock.unlock();
            try {
                task();
            } catch (const std::exception& failure) {
                logging::service().error("A background task failed: {}", failure.what());
            }
            // The task and its captures are destroyed before relocking, outside the lock.
            task = nullptr;
            lock.lock();
            continue;
        }
        if (m_stopping) {
            break;
        }
        ++m_idle;
        const bool woken = m_wake.wait_for(lock, idle_lifetime, [this] { return !m_queue.empty() || m_stopping; });
        --m_idle;
        // With no work within 30 seconds, the thread ends.
        if (!woken) {
            break;
        }
    }
    --m_threads;
    m_gone.notify_all();
}

} // namespace corvella
