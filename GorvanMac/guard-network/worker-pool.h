#pragma once

// A fixed set of named threads that run submitted work in order of arrival,
// with a bounded backlog: work that finds the backlog full is refused at once
// rather than queued without end, so a flood of queries costs a bounded
// amount of memory and threads.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace gorvan {

class WorkerPool {
public:
    // `name` is the threads' name (at most 15 bytes are kept).
    WorkerPool(std::string name, std::size_t threads, std::size_t backlog);
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // False when the backlog is full or the pool is stopping; the work is
    // then not run. Work must not throw.
    bool trySubmit(std::function<void()> work);

    // Runs what was accepted already, then joins the threads. Idempotent.
    void stop();

private:
    void run();

    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::deque<std::function<void()>> m_queue;
    std::size_t m_backlog;
    bool m_stopping = false;
    std::vector<std::thread> m_threads;
};

} // namespace gorvan
