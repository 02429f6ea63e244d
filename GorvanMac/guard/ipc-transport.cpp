/*
 * Serves the guard's local socket. One accept thread polls the listener together with a wake
 * eventfd, takes a connection slot without waiting, and queues the connection for a pool of I/O
 * workers. A worker runs the peer check, reads the request under the deadline set at accept, calls
 * the handler, writes the reply, closes the connection and frees the slot, and only then runs the
 * reply's action. stop() wakes the accept thread, lets the workers drain the queue, then closes
 * both descriptors.
 */
#include "guard/ipc-transport.h"

#include <cerrno>
#include <cmath>
#include <cstring>

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/peer-identity.h"
#include "platform/socket-io.h"

namespace gorvan {

namespace {

// Twelve workers serve eight slots. A connection is queued only once it holds a slot, so at most
// eight connection tasks wait or run at once.
constexpr size_t ioWorkers = ipc::connectionSlots + 4;

// Whole seconds only; this bounds each blocking read and write, reads without a deadline included.
void setTimeouts(int fd, std::chrono::seconds timeout)
{
    timeval tv{};
    tv.tv_sec = static_cast<time_t>(timeout.count());
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

} // namespace

std::optional<sockaddr_un> unixSocketAddress(std::string_view path)
{
    if (path.empty() || path.size() > ipc::maxSocketPathBytes || path.find('\0') != std::string_view::npos)
        return std::nullopt;
    // The address starts zero-filled, and the static_assert keeps sun_path longer than any
    // accepted path. So the copied path always ends in a NUL byte.
    sockaddr_un address{};
    static_assert(sizeof address.sun_path > ipc::maxSocketPathBytes);
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.data(), path.size());
    return address;
}

std::optional<int> openUnixListener(const std::string& path)
{
    const auto address = unixSocketAddress(path);
    if (!address)
        return std::nullopt;
    ::unlink(path.c_str());
    // The unlink clears a socket file left from an earlier run, since bind refuses an existing
    // path. chmod follows bind because bind creates the file.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return std::nullopt;
    // Every local user may connect: the peer check decides who gets an answer.
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0
        || ::chmod(path.c_str(), 0666) != 0 || ::listen(fd, ipc::listenBacklog) != 0) {
        ::close(fd);
        return std::nullopt;
    }
    return fd;
}

std::optional<std::string> readUntilEOF(int fd, size_t limit, std::optional<SteadyDeadline> deadline)
{
    std::string out;
    char buffer[ipc::readStepBytes];
    for (;;) {
        if (deadline) {
            // The wait is rounded up to whole milliseconds and capped at 60 s. With 0.3 ms left
            // the poll waits 1 ms; with nothing left, no read is made.
            const auto remaining = std::chrono::duration<double, std::milli>(*deadline - std::chrono::steady_clock::now());
            const double waitMs = std::ceil(std::min(remaining.count(), 60000.0));
            if (waitMs < 1)
                return std::nullopt;
            pollfd p{.fd = fd, .events = POLLIN, .revents = 0};
            const int ready = ::poll(&p, 1, static_cast<int>(waitMs));
            if (ready < 0 && errno == EINTR)
                continue;
            if (ready < 1)
                return std::nullopt;
        }
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n == 0)
            return out;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return std::nullopt;
        }
        out.append(buffer, static_cast<size_t>(n));
        // This is checked after each append: exactly limit bytes pass, and the first byte over the
        // limit refuses the request.
        if (out.size() > limit)
            return std::nullopt;
    }
}

// Passing this check proves less than code signing would: a process can
// connect and then exec our binary, or run our binary with an injected
// library, and still pass. The parent PIN and its lockout stay the real gate
// for pause and unpair; the check keeps other programs from the rest.
bool peerMeetsRequirement(std::string_view, int fd, std::optional<SteadyDeadline> deadline)
{
    return platform::peerRunsOwnExecutable(fd, deadline);
}

IPCServer::Config IPCServer::guardConfig(IPCRequestHandler handler)
{
    Config config;
    config.socketTimeout = std::chrono::seconds(5);
    config.readDeadline = std::chrono::duration<double>(5.0);
    config.replyDeadline = std::chrono::duration<double>(5.0);
    config.handler = std::move(handler);
    return config;
}

// Same default peer check; only the time-outs are shorter.
IPCServer::Config IPCServer::provisioningConfig(IPCRequestHandler handler)
{
    Config config;
    config.socketTimeout = std::chrono::seconds(1);
    config.readDeadline = std::chrono::duration<double>(2.0);
    config.replyDeadline = std::chrono::duration<double>(2.0);
    config.handler = std::move(handler);
    return config;
}

IPCServer::IPCServer(int listener, Config config)
    : m_listener(listener)
    , m_wake(::eventfd(0, EFD_CLOEXEC))
    , m_config(std::move(config))
{
    // The threads start after every member is set up. If eventfd failed, m_wake is -1 and stop()
    // shuts down the listener instead.
    for (size_t i = 0; i < ioWorkers; ++i)
        m_workers.emplace_back([this] {
            pthread_setname_np(pthread_self(), "gorvan-ipc-io");
            work();
        });
    m_acceptThread = std::thread([this] {
        pthread_setname_np(pthread_self(), "GorvanGuardIPC");
        serveConnections();
    });
}

IPCServer::~IPCServer()
{
    stop();
}

void IPCServer::stop()
{
    {
        std::lock_guard lock(m_mutex);
        // A second call, made after the accept thread was joined, returns here.
        if (m_stopping && !m_acceptThread.joinable())
            return;
        m_stopping = true;
    }
    if (m_wake >= 0) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = ::write(m_wake, &one, sizeof one);
    } else if (m_listener >= 0) {
        ::shutdown(m_listener, SHUT_RDWR); // wakes the accept loop all the same
    }
    m_ready.notify_all();
    // The accept thread is joined before the workers, so nothing is queued once they start to
    // drain.
    if (m_acceptThread.joinable())
        m_acceptThread.join();
    for (auto& worker : m_workers)
        worker.join();
    m_workers.clear();
    if (m_listener >= 0)
        ::close(m_listener);
    if (m_wake >= 0)
        ::close(m_wake);
    m_listener = m_wake = -1;
}

void IPCServer::serveConnections()
{
    for (;;) {
        pollfd fds[2] = {{.fd = m_listener, .events = POLLIN, .revents = 0}, {.fd = m_wake, .events = POLLIN, .revents = 0}};
        const int ready = ::poll(fds, m_wake >= 0 ? 2 : 1, -1);
        {
            std::lock_guard lock(m_mutex);
            // This is checked after every wake-up, so nothing is accepted once stop() has begun.
            if (m_stopping)
                return;
        }
        const int fd = ready > 0 ? ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC) : -1;
        // The 100 ms back-off polls the eventfd, so stop() still ends it at once.
        if (fd < 0) {
            if (ready < 0 && errno == EINTR)
                continue;
            // Out of descriptors or a similar passing trouble: try again soon.
            pollfd wake{.fd = m_wake, .events = POLLIN, .revents = 0};
            ::poll(&wake, 1, 100);
            continue;
        }
        // With the guard's 5 s, a peer check that takes 1 s leaves 4 s to read the request.
        const auto deadline = std::chrono::steady_clock::now()
            + std::chrono::duration_cast<std::chrono::steady_clock::duration>(m_config.readDeadline);
        setTimeouts(fd, m_config.socketTimeout);

        // Refused at once rather than queued: the accept thread never waits
        // for a slot, and never runs the peer check (its worker does).
        if (!m_slots.try_acquire()) {
            ::close(fd);
            continue;
        }
        post([this, fd, deadline] { handleConnection(fd, deadline); });
    }
}

void IPCServer::handleConnection(int fd, SteadyDeadline deadline)
{
    // With no peerCheck set, or one that throws, the connection closes unread.
    bool admitted = false;
    try {
        admitted = m_config.peerCheck && m_config.peerCheck(fd, deadline);
    } catch (...) {
        admitted = false;
    }
    const auto request = admitted ? readUntilEOF(fd, ipc::maxRequestBytes, deadline) : std::nullopt;
    // Each way out of this function releases the slot exactly once.
    if (!request || request->empty()) {
        ::close(fd);
        m_slots.release();
        return;
    }
    IPCReply reply;
    bool answered = false;
    try {
        if (m_config.handler) {
            reply = m_config.handler(*request);
            answered = true;
        }
    } catch (...) {
        answered = false;
    }
    if (answered) {
        // A reply that cannot be written in time is dropped.
        platform::writeAll(fd, reply.bytes,
            std::chrono::steady_clock::now()
                + std::chrono::duration_cast<std::chrono::steady_clock::duration>(m_config.replyDeadline));
    }
    ::close(fd);
    m_slots.release();
    // The action runs after close and slot release, so a slow action holds no slot. Its exceptions
    // are swallowed so the worker keeps running.
    if (answered && reply.afterReply) {
        try {
            reply.afterReply();
        } catch (...) {
        }
    }
}

void IPCServer::post(std::function<void()> work)
{
    {
        std::lock_guard lock(m_mutex);
        m_queue.push_back(std::move(work));
    }
    m_ready.notify_one();
}

void IPCServer::work()
{
    for (;;) {
        std::function<void()> next;
        {
            std::unique_lock lock(m_mutex);
            // A worker returns only when stopping and the queue is empty, so work posted before
            // stop() is still done.
            m_ready.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
            if (m_queue.empty())
                return; // stopping and nothing left to finish
            next = std::move(m_queue.front());
            m_queue.pop_front();
        }
        // This runs outside the mutex, so other workers can take the next item in the meantime.
        next();
    }
}

} // namespace gorvan
