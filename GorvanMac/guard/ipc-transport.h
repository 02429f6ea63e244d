#pragma once

// The guard's end of the local socket that the desktop app talks to. Every
// exchange is one connection: the client writes one JSON object and
// half-closes, the guard answers one JSON object and closes, and only then
// runs the action that belongs to the reply (the clean-up after an unpair).
//
// A connection is closed without a reply when the peer is not our own
// executable, when all 8 slots are busy, when the request is empty or larger
// than 262144 bytes, or when it is not complete by the read deadline. A reply
// that is not taken in full by the reply deadline is cut off.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <semaphore>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <sys/un.h>

namespace gorvan {

namespace ipc {

// Resolved under the root prefix by both ends.
inline constexpr std::string_view guardSocketPath = "/var/run/pl.velocode.gorvan.guard.sock";
// Longest socket path in UTF-8 bytes; a longer one has no address.
inline constexpr size_t maxSocketPathBytes = 103;
inline constexpr size_t maxRequestBytes = 262144;
inline constexpr size_t maxReplyBytes = 4194304;
inline constexpr size_t readStepBytes = 16384;
inline constexpr int listenBacklog = 16;
inline constexpr std::ptrdiff_t connectionSlots = 8;

// The original platform's code-signing requirement of a peer: our bundle id
// and our signing team. Here a peer meets it by running our own executable.
inline constexpr std::string_view ipcPeerRequirement =
    "identifier \"pl.velocode.gorvan.mac\" and anchor apple generic and certificate leaf[subject.OU] = \"QX7MV3TR9K\"";

} // namespace ipc

using SteadyDeadline = std::chrono::steady_clock::time_point;

// The socket address of a path; absent for an empty path, one holding a NUL
// or one longer than ipc::maxSocketPathBytes.
std::optional<sockaddr_un> unixSocketAddress(std::string_view path);

// Removes whatever is at path, binds a new stream socket there, makes the
// socket file mode 0666 and listens. Absent when any step fails.
std::optional<int> openUnixListener(const std::string& path);

// Reads until end of file. Absent on a read error, a total over `limit`, or
// (with a deadline) when the deadline passes first; empty when the peer sent
// nothing. Without a deadline each read is bounded by the socket's receive
// time-out.
std::optional<std::string> readUntilEOF(int fd, size_t limit, std::optional<SteadyDeadline> deadline);

// The peer check of the guard's servers: see platform/peer-identity.h for the
// rule, its cost and its limits. `requirement` names what the original
// platform checked; here every requirement means "runs our own executable".
// False when the check is not done by the deadline.
bool peerMeetsRequirement(std::string_view requirement, int fd, std::optional<SteadyDeadline> deadline = std::nullopt);

// What a request handler gives back: the reply bytes and an optional action
// to run once the reply is written, the connection closed and its slot free.
struct IPCReply {
    std::string bytes;
    std::function<void()> afterReply;
};

// Called on an I/O worker with the complete request; may block (a PIN check,
// a call to the service). An exception closes the connection with no reply.
using IPCRequestHandler = std::function<IPCReply(const std::string& request)>;
// Runs on the connection's I/O worker and must answer by the deadline.
using IPCPeerCheck = std::function<bool(int fd, SteadyDeadline deadline)>;

// The accept loop with its connection slots and I/O workers. It owns the
// listening descriptor. The accept thread ("GorvanGuardIPC") runs until
// stop() or destruction; the guard keeps its servers for the whole process.
class IPCServer {
public:
    struct Config {
        std::chrono::seconds socketTimeout{5};
        // Counted from accept: the peer check and the slot count against it.
        std::chrono::duration<double> readDeadline{5.0};
        // Counted from the first byte of the reply: the whole reply is written
        // by then or the connection is closed.
        std::chrono::duration<double> replyDeadline{5.0};
        IPCPeerCheck peerCheck = [](int fd, SteadyDeadline deadline) {
            return peerMeetsRequirement(ipc::ipcPeerRequirement, fd, deadline);
        };
        IPCRequestHandler handler;
    };

    // The guard's main server and the provisioning server differ only here.
    static Config guardConfig(IPCRequestHandler handler);
    static Config provisioningConfig(IPCRequestHandler handler);

    IPCServer(int listener, Config config);
    ~IPCServer();
    IPCServer(const IPCServer&) = delete;
    IPCServer& operator=(const IPCServer&) = delete;

    // Stops accepting, lets the connections in hand finish, joins the threads.
    void stop();

private:
    void serveConnections();
    void handleConnection(int fd, SteadyDeadline deadline);
    void post(std::function<void()> work);
    void work();

    int m_listener;
    int m_wake; // eventfd that ends the accept loop
    Config m_config;
    std::counting_semaphore<ipc::connectionSlots> m_slots{ipc::connectionSlots};

    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::deque<std::function<void()>> m_queue;
    bool m_stopping = false;
    std::vector<std::thread> m_workers;
    std::thread m_acceptThread;
};

} // namespace gorvan
