#pragma once

// A serial work queue: one thread of its own runs the submitted work items one
// at a time, in submission order. The guard runs every change of the system on
// "pl.velocode.gorvan.system" and every PIN check on "pl.velocode.gorvan.pin".

#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>

namespace gorvan {

class SerialQueue {
public:
    // The label names the queue; its thread carries the label's last part
    // (thread names are short here).
    explicit SerialQueue(std::string label);
    // Runs what is already queued, then ends the thread.
    ~SerialQueue();
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    const std::string& label() const { return m_label; }

    // Queues the work and returns at once. An exception thrown by the work is
    // swallowed: one failing item never stops the queue.
    void post(std::function<void()> work);

    // Queues the work, waits until it has run and gives its result (or throws
    // what it threw). Called from the queue's own thread, where waiting would
    // never end, it runs the work in place: it is still one item at a time.
    template <class Work>
    auto sync(Work&& work) -> std::invoke_result_t<Work&>
    {
        using Result = std::invoke_result_t<Work&>;
        if (isCurrent())
            return work();
        std::packaged_task<Result()> task(std::forward<Work>(work));
        std::future<Result> done = task.get_future();
        post([&task] { task(); });
        return done.get();
    }

    // Whether the calling thread is this queue's thread.
    bool isCurrent() const { return std::this_thread::get_id() == m_threadId; }

private:
    void serve();

    const std::string m_label;
    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::deque<std::function<void()>> m_items;
    bool m_ending = false;
    std::thread m_thread;
    std::thread::id m_threadId;
};

// The process's queue for system changes, "pl.velocode.gorvan.system": made on
// first use and never destroyed.
SerialQueue& systemQueue();

// The process's queue for PIN checks, "pl.velocode.gorvan.pin": made on first
// use and never destroyed.
SerialQueue& pinQueue();

} // namespace gorvan
