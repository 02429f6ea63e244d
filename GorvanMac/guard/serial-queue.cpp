/*
 * Runs a dedicated thread that takes work items from a mutex-guarded deque in order. The
 * constructor returns only after that thread has reported its id, which isCurrent and sync rely
 * on.
 */
#include "guard/serial-queue.h"

#include <pthread.h>

namespace gorvan {

namespace {

// "pl.velocode.gorvan.system" gives "gorvan.system": thread names hold at
// most 15 bytes here.
std::string threadName(const std::string& label)
{
    // Keeps the text after the second-to-last dot: "a.b.c" gives "b.c", while a label with one dot
    // or none is kept whole, then cut to 15 bytes.
    const auto last = label.rfind('.');
    const auto before = last == std::string::npos || last == 0 ? std::string::npos : label.rfind('.', last - 1);
    std::string name = before == std::string::npos ? label : label.substr(before + 1);
    if (name.size() > 15)
        name.resize(15);
    return name;
}

} // namespace

SerialQueue::SerialQueue(std::string label)
    : m_label(std::move(label))
{
    std::promise<std::thread::id> started;
    std::future<std::thread::id> id = started.get_future();
    m_thread = std::thread([this, &started] {
        pthread_setname_np(pthread_self(), threadName(m_label).c_str());
        started.set_value(std::this_thread::get_id());
        serve();
    });
    // Blocks until the thread has named itself and sent its id, so m_threadId is set before any
    // caller can use isCurrent.
    m_threadId = id.get();
}

SerialQueue::~SerialQueue()
{
    {
        std::lock_guard guard(m_mutex);
        m_ending = true;
    }
    m_ready.notify_all();
    if (m_thread.joinable()) {
        // A thread cannot join itself, so a queue destroyed from its own work is detached instead.
        if (isCurrent())
            m_thread.detach();
        else
            m_thread.join();
    }
}

void SerialQueue::post(std::function<void()> work)
{
    {
        std::lock_guard guard(m_mutex);
        m_items.push_back(std::move(work));
    }
    m_ready.notify_one();
}

void SerialQueue::serve()
{
    for (;;) {
        std::function<void()> item;
        {
            std::unique_lock guard(m_mutex);
            // Returns only once ending is set and the deque is empty, so items queued before
            // destruction still run.
            m_ready.wait(guard, [this] { return m_ending || !m_items.empty(); });
            if (m_items.empty())
                return;
            item = std::move(m_items.front());
            m_items.pop_front();
        }
        try {
            item();
        } catch (...) {
        }
    }
}

SerialQueue& systemQueue()
{
    // Never deleted, so no destructor runs at exit and the thread is never joined then.
    static SerialQueue* const queue = new SerialQueue("pl.velocode.gorvan.system");
    return *queue;
}

SerialQueue& pinQueue()
{
    static SerialQueue* const queue = new SerialQueue("pl.velocode.gorvan.pin");
    return *queue;
}

} // namespace gorvan
