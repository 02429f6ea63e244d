/*
 * Runs a fixed set of threads that share one mutex-guarded queue: trySubmit appends work and wakes
 * one waiting thread, each thread's run loop pops and runs items in arrival order, and stop sets
 * the stopping flag, wakes every thread and joins them once the queue has drained.
 */
#include "guard-network/worker-pool.h"

#include <algorithm>

#include <pthread.h>

namespace gorvan {

WorkerPool::WorkerPool(std::string name, std::size_t threads, std::size_t backlog)
    : m_backlog(backlog)
{
    name.resize(std::min<std::size_t>(name.size(), 15));
    m_threads.reserve(threads);
    for (std::size_t i = 0; i < threads; ++i)
        m_threads.emplace_back([this, name] {
            pthread_setname_np(pthread_self(), name.c_str());
            run();
        });
}

WorkerPool::~WorkerPool()
{
    stop();
}

bool WorkerPool::trySubmit(std::function<void()> work)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_stopping || m_queue.size() >= m_backlog)
            return false;
        m_queue.push_back(std::move(work));
    }
    // Notifying after the lock is released means the woken worker does not immediately block on
    // the mutex.
    m_ready.notify_one();
    return true;
}

void WorkerPool::stop()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_ready.notify_all();
    for (auto& thread : m_threads)
        if (thread.joinable())
            thread.join();
}

void WorkerPool::run()
{
    for (;;) {
        std::function<void()> work;
        {
            std::unique_lock lock(m_mutex);
            m_ready.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
            // Reached empty only when stopping, so workers leave after draining accepted work.
            if (m_queue.empty())
                return;
            work = std::move(m_queue.front());
            m_queue.pop_front();
        }
        // Runs outside the lock so other workers and submitters are not held up.
        work();
    }
}

} // namespace gorvan
