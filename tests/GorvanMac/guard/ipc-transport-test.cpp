#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "guard/guard-ipc.h"
#include "guard/ipc-transport.h"
#include "platform/root-path.h"
#include "platform/socket-io.h"
#include "support/temp-dir.h"

using namespace gorvan;
using namespace std::chrono_literals;

namespace {

// A connected client socket that the test drives by hand.
struct Client {
    int fd = -1;
    explicit Client(const std::string& path)
    {
        fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const auto address = unixSocketAddress(path);
        timeval tv{.tv_sec = 10, .tv_usec = 0};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        if (!address || ::connect(fd, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0) {
            ::close(fd);
            fd = -1;
        }
    }
    ~Client()
    {
        if (fd >= 0)
            ::close(fd);
    }
    // Everything the server sends until it closes; absent on a read time-out.
    std::optional<std::string> finish(std::string_view request)
    {
        platform::writeAll(fd, request);
        ::shutdown(fd, SHUT_WR);
        return readUntilEOF(fd, 1 << 20, std::nullopt);
    }
};

class Server {
public:
    explicit Server(IPCServer::Config config = {}, std::string socketPath = {})
    {
        const platform::RootPath root(dir.path());
        ::mkdir(root.resolve("/var").c_str(), 0755);
        ::mkdir(root.resolve("/var/run").c_str(), 0755);
        path = socketPath.empty() ? root.resolve(ipc::guardSocketPath) : socketPath;
        if (!config.handler)
            config.handler = [this](const std::string& request) {
                ++calls;
                return IPCReply{R"({"ok":true,"size":)" + std::to_string(request.size()) + "}", nullptr};
            };
        const auto listener = openUnixListener(path);
        if (listener)
            server = std::make_unique<IPCServer>(*listener, std::move(config));
    }

    gorvan::testing::TempDir dir;
    std::string path;
    std::atomic<int> calls{0};
    std::unique_ptr<IPCServer> server;
};

// Closed by the guard without a reply: end of file, or a reset when the guard
// closed before it had read what the client sent (a loaded machine can put
// the deadline before the first read).
bool closedWithoutReply(int fd)
{
    char byte;
    const ssize_t got = ::read(fd, &byte, 1);
    return got == 0 || (got < 0 && errno == ECONNRESET);
}

IPCServer::Config withDeadline(std::chrono::duration<double> deadline)
{
    IPCServer::Config config;
    config.readDeadline = deadline;
    return config;
}

// Served again once a slot is free: the slot is released just after the close
// that the previous client sees, so allow that moment (generously).
bool servedSoon(const std::string& path)
{
    const auto until = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < until) {
        if (const auto reply = MacGuardIPC::exchange("{}", path); reply && !reply->empty())
            return true;
        std::this_thread::sleep_for(20ms);
    }
    return false;
}

} // namespace

TEST(IPCTransport, RequestSizeLimitAndEmptyRequest)
{
    Server s;
    ASSERT_TRUE(s.server);

    const auto exact = MacGuardIPC::exchange(std::string(ipc::maxRequestBytes, 'x'), s.path);
    ASSERT_TRUE(exact);
    EXPECT_EQ(*exact, R"({"ok":true,"size":262144})");

    const auto over = MacGuardIPC::exchange(std::string(ipc::maxRequestBytes + 1, 'x'), s.path);
    ASSERT_TRUE(over);
    EXPECT_EQ(*over, "");

    const auto empty = MacGuardIPC::exchange("", s.path);
    ASSERT_TRUE(empty);
    EXPECT_EQ(*empty, "");
    EXPECT_EQ(s.calls, 1);
}

TEST(IPCTransport, NinthClientIsClosedAtOnceAndSlotsComeBack)
{
    Server s(withDeadline(30s));
    ASSERT_TRUE(s.server);

    std::vector<std::unique_ptr<Client>> holding;
    for (int i = 0; i < 8; ++i) {
        holding.push_back(std::make_unique<Client>(s.path));
        ASSERT_GE(holding.back()->fd, 0);
    }
    Client ninth(s.path);
    ASSERT_GE(ninth.fd, 0);
    char byte;
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(::read(ninth.fd, &byte, 1), 0); // closed with no data, not a time-out
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);

    // One of the eight ends its exchange: the next client is served.
    EXPECT_EQ(holding.front()->finish("{}"), R"({"ok":true,"size":2})");
    EXPECT_TRUE(servedSoon(s.path));

    // The rest end without a request: no reply, nothing handled.
    for (size_t i = 1; i < holding.size(); ++i)
        EXPECT_EQ(holding[i]->finish(""), "");
    EXPECT_EQ(s.calls, 2);
}

TEST(IPCTransport, SlowClientsAreClosedAtTheDeadlineAndFreeTheirSlots)
{
    Server s(withDeadline(300ms));
    ASSERT_TRUE(s.server);

    std::vector<std::unique_ptr<Client>> slow;
    for (int i = 0; i < 8; ++i)
        slow.push_back(std::make_unique<Client>(s.path));
    // A client that sends part of a request and never half-closes.
    platform::writeAll(slow.front()->fd, R"({"op":)");
    for (auto& client : slow)
        EXPECT_TRUE(closedWithoutReply(client->fd));
    EXPECT_TRUE(servedSoon(s.path));
    EXPECT_EQ(s.calls, 1);
}

TEST(IPCTransport, PeerCheckRunsOnItsWorkerWithinTheDeadline)
{
    // A check that hangs holds up only its own connection.
    std::promise<void> release;
    const std::shared_future<void> released = release.get_future().share();
    std::atomic<int> checks{0};
    IPCServer::Config stuck = withDeadline(30s);
    stuck.peerCheck = [&](int, SteadyDeadline) {
        if (checks++ == 0)
            released.wait_for(30s);
        return true;
    };
    Server s(std::move(stuck));
    ASSERT_TRUE(s.server);
    Client first(s.path);
    ASSERT_GE(first.fd, 0);
    platform::writeAll(first.fd, "{}");
    ::shutdown(first.fd, SHUT_WR);
    while (checks == 0)
        std::this_thread::sleep_for(5ms);
    EXPECT_EQ(MacGuardIPC::exchange("{}", s.path), R"({"ok":true,"size":2})");
    release.set_value();
    EXPECT_EQ(readUntilEOF(first.fd, 1 << 20, std::nullopt), R"({"ok":true,"size":2})");

    // A check that ends after the deadline is as good as a failed one.
    IPCServer::Config late = withDeadline(200ms);
    late.peerCheck = [](int, SteadyDeadline deadline) {
        std::this_thread::sleep_until(deadline + 10ms);
        return true;
    };
    Server t(std::move(late));
    ASSERT_TRUE(t.server);
    EXPECT_EQ(MacGuardIPC::exchange("{}", t.path).value_or(""), ""); // closed, or reset unread
    EXPECT_EQ(t.calls, 0);
}

TEST(IPCTransport, ReplyIsCutOffAtTheReplyDeadline)
{
    // Clients that never read a large reply must not keep their slots for as
    // long as each single write may block.
    const std::string large = R"({"ok":true,"pad":")" + std::string(ipc::maxReplyBytes - 32, 'x') + R"("})";
    IPCServer::Config config = withDeadline(30s);
    config.socketTimeout = 60s;
    config.replyDeadline = 300ms;
    config.handler = [&](const std::string& request) {
        return IPCReply{request == "large" ? large : R"({"ok":true})", nullptr};
    };
    Server s(std::move(config));
    ASSERT_TRUE(s.server);

    std::vector<std::unique_ptr<Client>> idle;
    for (size_t i = 0; i < ipc::connectionSlots; ++i) {
        idle.push_back(std::make_unique<Client>(s.path));
        ASSERT_GE(idle.back()->fd, 0);
        platform::writeAll(idle.back()->fd, "large");
        ::shutdown(idle.back()->fd, SHUT_WR);
    }
    EXPECT_TRUE(servedSoon(s.path));
    // Read as a slow client would, 64 KB every 50 ms: the whole reply would
    // take seconds, so it must be cut off, however late this connection's turn
    // came on a loaded machine.
    size_t received = 0;
    for (char chunk[65536];;) {
        const ssize_t got = ::read(idle.front()->fd, chunk, sizeof chunk);
        if (got <= 0)
            break;
        received += static_cast<size_t>(got);
        std::this_thread::sleep_for(50ms);
    }
    EXPECT_LT(received, large.size());
}

TEST(IPCTransport, AfterReplyActionRunsOnceTheClientHasTheReply)
{
    std::atomic<bool> clientHadReply{false};
    std::promise<bool> seenByAction;
    IPCServer::Config config;
    config.handler = [&](const std::string&) {
        return IPCReply{R"({"ok":true})", [&] {
                            // Give the client time to see the close; it never can if
                            // the action ran before the reply was complete.
                            const auto until = std::chrono::steady_clock::now() + 5s;
                            while (!clientHadReply && std::chrono::steady_clock::now() < until)
                                std::this_thread::sleep_for(5ms);
                            seenByAction.set_value(clientHadReply);
                        }};
    };
    Server s(std::move(config));
    ASSERT_TRUE(s.server);
    EXPECT_EQ(MacGuardIPC::exchange("{}", s.path), R"({"ok":true})");
    clientHadReply = true;
    auto seen = seenByAction.get_future();
    ASSERT_EQ(seen.wait_for(10s), std::future_status::ready);
    EXPECT_TRUE(seen.get());
}

TEST(IPCTransport, HandlerFailureClosesWithoutReply)
{
    IPCServer::Config config;
    config.handler = [](const std::string&) -> IPCReply { throw std::runtime_error("boom"); };
    Server s(std::move(config));
    ASSERT_TRUE(s.server);
    EXPECT_EQ(MacGuardIPC::exchange("{}", s.path), "");
    EXPECT_EQ(MacGuardIPC::exchange("{}", s.path), "");
}

TEST(IPCTransport, ForeignExecutableGetsNoReply)
{
    Server s; // the real peer check: our own executable only
    ASSERT_TRUE(s.server);

    // This test process runs the checked executable: served.
    EXPECT_EQ(MacGuardIPC::exchange(R"({"op":"status"})", s.path), R"({"ok":true,"size":15})");

    // python3 is another executable: connected, then closed without a byte.
    // A reset (the guard closed before reading) counts as no reply too.
    const std::string command = "/usr/bin/python3 -c 'import socket,sys\n"
                                "s=socket.socket(socket.AF_UNIX)\n"
                                "s.settimeout(10)\n"
                                "s.connect(sys.argv[1])\n"
                                "try:\n"
                                " s.sendall(b\"{\\\"op\\\":\\\"status\\\"}\")\n"
                                " s.shutdown(socket.SHUT_WR)\n"
                                " print(len(s.recv(65536)))\n"
                                "except (ConnectionResetError, BrokenPipeError):\n"
                                " print(0)' "
        + s.path;
    FILE* child = ::popen(command.c_str(), "r");
    ASSERT_TRUE(child);
    char line[64] = {};
    const bool gotLine = std::fgets(line, sizeof line, child) != nullptr;
    EXPECT_EQ(::pclose(child), 0);
    ASSERT_TRUE(gotLine);
    EXPECT_EQ(std::string(line), "0\n");
    EXPECT_EQ(s.calls, 1);
}

TEST(IPCTransport, SocketPathLengthAndMode)
{
    gorvan::testing::TempDir dir;
    const auto pathOfLength = [&](size_t length) {
        std::string path = dir.path() + "/";
        path += std::string(length - path.size(), 's');
        return path;
    };

    const std::string longest = pathOfLength(103);
    {
        Server s({}, longest);
        ASSERT_TRUE(s.server);
        struct stat st {};
        ASSERT_EQ(::stat(longest.c_str(), &st), 0);
        EXPECT_TRUE(S_ISSOCK(st.st_mode));
        EXPECT_EQ(st.st_mode & 0777, 0666u);
        EXPECT_TRUE(MacGuardIPC::status(longest) == std::nullopt); // served, but the reply is no status
        EXPECT_EQ(s.calls, 1);
    }

    const std::string tooLong = pathOfLength(104);
    EXPECT_FALSE(openUnixListener(tooLong));
    EXPECT_FALSE(MacGuardIPC::exchange("{}", tooLong));
    EXPECT_FALSE(MacGuardIPC::status(tooLong));
    EXPECT_EQ(MacGuardIPC::unpair("1234", tooLong), MacGuardIPC::UnpairResult{MacGuardIPC::UnpairResult::Unavailable{}});
    EXPECT_THROW(MacGuardIPC::api("GET", "/api/v1/device/policy", std::nullopt, "http://x/", tooLong), MacError);

    EXPECT_FALSE(openUnixListener(""));
    EXPECT_FALSE(unixSocketAddress(std::string("/tmp/a\0b", 8)));
}

TEST(IPCTransport, ListenerReplacesAStaleSocketFile)
{
    gorvan::testing::TempDir dir;
    const std::string path = dir.file("guard.sock");
    dir.write("guard.sock", "stale");
    Server s({}, path);
    ASSERT_TRUE(s.server);
    EXPECT_EQ(MacGuardIPC::exchange("{}", path), R"({"ok":true,"size":2})");
}
