/*
 * Drives the guard daemon's IPC request handler through handleIPCRequest, and once through the
 * real socket, checking the JSON replies and their side effects. PinGuard wraps GuardHarness and
 * replaces the daemon's tamper-report, unpair and pause hooks with counters, so PIN tests see
 * those effects without anything being sent. Each reply may carry an afterReply action. Tests
 * check that it is absent when nothing should follow, and that the counted effects happen only
 * once it is called. The cases cover malformed and unknown requests, status contents, the relay
 * allow-list and pass-through, and PIN-gated pause and unpair with lockout.
 */
#include "guard/ipc-handler.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <latch>
#include <thread>

#include <gtest/gtest.h>

#include "GorvanMac/guard/guard-harness.h"
#include "guard/guard-ipc.h"
#include "guard/pin.h"
#include "platform/crypto.h"

using namespace gorvan;
using namespace gorvan::testing;

namespace {

// 32 hex digits, used only for the legacy PIN hash below.
constexpr std::string_view salt = "00112233445566778899aabbccddeeff";

// Credentials whose parent PIN is 123456, in the older (quick) scheme unless
// a record is given.
MacChildCredentials credentialsWithPin(std::optional<MacPINRecord> record = std::nullopt)
{
    // Only the PIN fields of testCredentials are replaced. A PBKDF2 record also sets the KDF name,
    // while the legacy path leaves pinKdf as it was.
    MacChildCredentials credentials = testCredentials();
    if (record) {
        credentials.pinSaltHex = record->saltHex;
        credentials.pinHashHex = record->hashHex;
        credentials.pinKdf = std::string(pinKdfPBKDF2);
    } else {
        credentials.pinSaltHex = std::string(salt);
        credentials.pinHashHex = pinHashLegacy("123456", salt);
    }
    return credentials;
}

// A guard whose outside effects of pause and unpair are counted, not sent.
struct PinGuard {
    explicit PinGuard(MacChildCredentials credentials = credentialsWithPin())
        : guard(std::move(credentials))
    {
        MacGuardDaemon& daemon = *guard.daemon;
        // Besides counting, the hook asserts that every report carries the test token and the kind
        // pin_failed.
        daemon.tamperReport = [this](const std::string& token, const std::string& kind) {
            EXPECT_EQ(token, "device-token-7f3a");
            EXPECT_EQ(kind, "pin_failed");
            ++tamperReports;
        };
        daemon.unpairAction = [this] { ++unpairActions; };
        daemon.pauseSystemChange = [this](MacGuardDaemon&) { ++pauseSystemChanges; };
    }

    // A reply that does not parse yields a default Json. Passing whole hands out the full reply,
    // so callers can inspect afterReply.
    Json ask(const Json& request, IPCReply* whole = nullptr)
    {
        IPCReply reply = guard.daemon->handleIPCRequest(json::dump(request));
        const auto parsed = json::parse(reply.bytes);
        if (whole)
            *whole = std::move(reply);
        return parsed.value_or(Json());
    }

    GuardHarness guard;
    // Atomic because the tests poll these with eventually while the hooks may fire on another
    // thread.
    std::atomic<int> tamperReports{0};
    std::atomic<int> unpairActions{0};
    std::atomic<int> pauseSystemChanges{0};
};

TEST(IPCHandler, UnreadableRequestsAndUnknownOperations)
{
    GuardHarness guard;
    // Anything that is not a single JSON object with a string op is bad_request, including data
    // after an embedded NUL (kept by the explicit lengths) or after a first value. A string op
    // that matches nothing, including a case variant, the empty string or provision, is
    // unknown_op.
    const std::pair<std::string, std::string> cases[] = {
        {"not json", "bad_request"},
        {"[{\"op\":\"status\"}]", "bad_request"},
        {"\"status\"", "bad_request"},
        {"{}", "bad_request"},
        {"{\"op\":5}", "bad_request"},
        {"{\"op\":null}", "bad_request"},
        {std::string("{\"op\":\"status\"}\0{\"op\":\"unpair\"}", 31), "bad_request"},
        {std::string("{\"op\":\"status\"}\0", 16), "bad_request"},
        {"{\"op\":\"status\"} {}", "bad_request"},
        {"{\"op\":\"STATUS\"}", "unknown_op"},
        {"{\"op\":\"provision\",\"creds\":\"e30=\"}", "unknown_op"},
        {"{\"op\":\"\"}", "unknown_op"},
    };
    for (const auto& [request, error] : cases) {
        const IPCReply reply = guard.daemon->handleIPCRequest(request);
        EXPECT_EQ(json::parse(reply.bytes), (Json{{"ok", false}, {"error", error}})) << request;
        // Error replies never schedule an action after the reply.
        EXPECT_FALSE(reply.afterReply) << request;
    }
}

TEST(IPCHandler, StatusOfAFreshGuardHasEveryKeyWithItsNulls)
{
    GuardHarness guard;
    guard.daemon->globalDNSReader = [] { return std::vector<std::string>{"127.0.0.1", "::1"}; };
    const IPCReply reply = guard.daemon->handleIPCRequest(R"({"op":"status"})");
    EXPECT_FALSE(reply.afterReply);
    // All 14 keys are present even on a fresh guard. An unset limit and the pause dates are null,
    // not missing.
    EXPECT_EQ(json::parse(reply.bytes), (Json{
                                            {"ok", true},
                                            {"deviceId", "device-1"},
                                            {"childLabel", "Ala"},
                                            {"listening", false},
                                            {"systemDNS", true},
                                            {"dnsActive", false},
                                            {"pfActive", true},
                                            {"version", "1.0.18"},
                                            {"screenMinutesToday", 0},
                                            {"screenLimitMinutes", nullptr},
                                            {"screenLimitReached", false},
                                            {"paused", false},
                                            {"pausedUntil", nullptr},
                                            {"pausedSince", nullptr},
                                        }));
    // What the app reads of it.
    const auto status = MacGuardIPC::parseStatus(json::parse(reply.bytes));
    ASSERT_TRUE(status);
    EXPECT_EQ(status->deviceId, "device-1");
}

TEST(IPCHandler, StatusFollowsTheGuardsState)
{
    GuardHarness guard;
    MacGuardDaemon& daemon = *guard.daemon;
    std::vector<std::string> systemServers{"127.0.0.1"};
    daemon.globalDNSReader = [&] { return systemServers; };
    MacProtectionPause pause;
    pause.active = true;
    // The pause began 600 s before 1772359200 and ends 3600 s after it. Status reports both as
    // ISO-8601 UTC strings.
    pause.since = timestampFromUnix(1772359200 - 600);
    pause.until = timestampFromUnix(1772359200 + 3600);
    {
        std::lock_guard lock(daemon.lock);
        daemon.dnsListening = true;
        daemon.pfState = MacSystemHardening::PacketFilterResult::applied;
        daemon.screenTime.serverMinutes = 42;
        daemon.screenTime.limits.dailyMinutes = 90;
        // The locked flag, not the 42-of-90 minutes, is what makes screenLimitReached true here.
        daemon.screenLimitLocked = true;
        daemon.pause = pause;
    }
    auto status = [&] { return *json::parse(daemon.handleIPCRequest(R"({"op":"status"})").bytes); };

    Json reply = status();
    EXPECT_EQ(reply["listening"], true);
    EXPECT_EQ(reply["systemDNS"], true);
    // dnsActive is true here, with listening and systemDNS both true. After the resolver change it
    // is false while listening stays true.
    EXPECT_EQ(reply["dnsActive"], true);
    EXPECT_EQ(reply["pfActive"], true);
    EXPECT_EQ(reply["screenMinutesToday"], 42);
    EXPECT_EQ(reply["screenLimitMinutes"], 90);
    EXPECT_EQ(reply["screenLimitReached"], true);
    EXPECT_EQ(reply["paused"], true);
    EXPECT_EQ(reply["pausedUntil"], "2026-03-01T11:00:00Z");
    EXPECT_EQ(reply["pausedSince"], "2026-03-01T09:50:00Z");
    EXPECT_EQ(reply.size(), 14u);

    // Another resolver in the system, a packet filter that failed, and the
    // pause over: its stored dates are not shown.
    systemServers = {"127.0.0.1", "192.0.2.53"};
    {
        std::lock_guard lock(daemon.lock);
        daemon.pfState = MacSystemHardening::PacketFilterResult::failed;
    }
    // Advancing 3600 s reaches the pause end. From then the pause counts as over, and its stored
    // since and until are hidden as null.
    guard.advance(3600);
    reply = status();
    EXPECT_EQ(reply["listening"], true);
    EXPECT_EQ(reply["systemDNS"], false);
    EXPECT_EQ(reply["dnsActive"], false);
    EXPECT_EQ(reply["pfActive"], false);
    EXPECT_EQ(reply["paused"], false);
    EXPECT_EQ(reply["pausedUntil"], nullptr);
    EXPECT_EQ(reply["pausedSince"], nullptr);
}

// Only exact method and path pairs pass: upper-case methods, no query, no trailing slash. The
// praise acknowledgement takes POST only, with one segment of 1 to 64 ASCII letters, digits or
// hyphens before /ack. Underscores, non-ASCII letters, extra segments, dot segments or a query are
// refused.
TEST(IPCHandler, RelayAllowList)
{
    const std::string praise = "/api/v1/device/offline-praises/";
    const struct {
        std::string method;
        std::string path;
        bool allowed;
    } cases[] = {
        {"GET", "/api/v1/device/policy", true},
        {"GET", "/api/v1/device/offline-pride", true},
        {"POST", "/api/v1/device/requests", true},
        {"POST", "/api/v1/device/offline-missions", true},
        {"POST", "/api/v1/device/location", true},
        {"POST", praise + "a1-B2-c3/ack", true},
        {"POST", praise + std::string(64, 'z') + "/ack", true},
        {"POST", praise + std::string(65, 'z') + "/ack", false},
        {"POST", praise + "/ack", false},
        {"POST", praise + "ack", false},
        {"POST", praise + "a_1/ack", false},
        {"POST", praise + "ż/ack", false},
        {"POST", praise + "a/../../rules/ack", false},
        {"POST", praise + "a/b/ack", false},
        {"POST", praise + "a1/ack?x=1", false},
        {"GET", praise + "a1/ack", false},
        {"GET", "/api/v1/device/requests", false},
        {"POST", "/api/v1/device/policy", false},
        {"get", "/api/v1/device/policy", false},
        {"GET", "/api/v1/device/policy?x=1", false},
        {"GET", "/api/v1/device/policy/", false},
        {"GET", "/api/v1/device/rules", false},
        {"GET", "/api/v1/device/dns-query", false},
        {"DELETE", "/api/v1/device", false},
        {"POST", "/api/v1/device/pause", false},
        {"POST", "/api/v1/device/tamper", false},
        {"", "", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(isRelayAllowed(c.method, c.path), c.allowed) << c.method << " " << c.path;
}

TEST(IPCHandler, RelaysAllowedCallsWithTheGuardsTokenAndPassesEveryStatusOn)
{
    GuardHarness guard;
    // Any status from the service, even 401, is relayed as ok:true with that status and the body
    // base64-encoded.
    guard.service.on("GET", "/api/v1/device/policy", FakeReply::error(401, "device_revoked"));
    guard.service.on("POST", "/api/v1/device/requests", FakeReply::json({{"id", "r1"}}, 201));
    auto relay = [&](const Json& request) {
        return *json::parse(guard.daemon->handleIPCRequest(json::dump(request)).bytes);
    };

    Json reply = relay({{"op", "api"}, {"method", "GET"}, {"path", "/api/v1/device/policy"}});
    EXPECT_EQ(reply["ok"], true);
    EXPECT_EQ(reply["status"], 401);
    const auto body = platform::base64Decode(reply["body"].get<std::string>());
    ASSERT_TRUE(body);
    EXPECT_EQ(json::parse(std::string(body->begin(), body->end())),
        (Json{{"error", {{"code", "device_revoked"}}}}));
    // The relay adds the guard's own device token as a bearer token.
    EXPECT_EQ(guard.service.requests("GET", "/api/v1/device/policy").at(0).header("Authorization"),
        "Bearer device-token-7f3a");

    const std::string sent = R"({"kind":"more_time","minutes":15})";
    reply = relay({{"op", "api"}, {"method", "POST"}, {"path", "/api/v1/device/requests"},
        {"body", platform::base64Encode(platform::Bytes(sent.begin(), sent.end()))}});
    EXPECT_EQ(reply["status"], 201);
    EXPECT_EQ(guard.service.requests("POST", "/api/v1/device/requests").at(0).body, sent);

    // A body that is not strict base64 is no body.
    reply = relay({{"op", "api"}, {"method", "POST"}, {"path", "/api/v1/device/requests"}, {"body", "e30"}});
    EXPECT_EQ(reply["status"], 201);
    EXPECT_EQ(guard.service.requests("POST", "/api/v1/device/requests").at(1).body, "");

    guard.service.clearRequests();
    // Paths outside the allow-list, and requests missing method or path, are all forbidden. None
    // reaches the service.
    for (const Json& refused : {Json{{"op", "api"}, {"method", "GET"}, {"path", "/api/v1/device/requests"}},
             Json{{"op", "api"}, {"method", "GET"}, {"path", "/api/v1/device/rules"}},
             Json{{"op", "api"}, {"path", "/api/v1/device/policy"}}, Json{{"op", "api"}}})
        EXPECT_EQ(relay(refused), (Json{{"ok", false}, {"error", "forbidden"}})) << refused;
    EXPECT_EQ(guard.service.requestCount(), 0u);
}

TEST(IPCHandler, ARelayThatCannotReachTheServiceAnswersNetwork)
{
    GuardHarness guard(testCredentials(), [](MacGuardDaemon::Settings& settings) {
        MacAPIClient::Settings client;
        // Nothing listens on port 9 on the loopback address, so the relay fails and answers
        // network.
        client.origin = "http://127.0.0.1:9";
        settings.api = std::make_shared<const MacAPIClient>(client);
    });
    const IPCReply reply =
        guard.daemon->handleIPCRequest(R"({"op":"api","method":"GET","path":"/api/v1/device/policy"})");
    EXPECT_EQ(json::parse(reply.bytes), (Json{{"ok", false}, {"error", "network"}}));
}

TEST(IPCHandler, PauseAndUnpairNeedAPinRecord)
{
    // testCredentials alone has no PIN record, so both operations answer no_pin before any service
    // call, and unpair does not mark the guard stopping.
    PinGuard pin(testCredentials());
    for (const char* op : {"pause", "unpair"}) {
        IPCReply whole;
        EXPECT_EQ(pin.ask({{"op", op}, {"pin", "123456"}}, &whole), (Json{{"ok", false}, {"error", "no_pin"}}));
        EXPECT_FALSE(whole.afterReply);
    }
    EXPECT_EQ(pin.guard.service.requestCount(), 0u);
    std::lock_guard lock(pin.guard.daemon->lock);
    EXPECT_FALSE(pin.guard.daemon->stopping);
}

TEST(IPCHandler, WrongPinsCountDownThenLockAndTheLockHoldsEvenForTheRightPin)
{
    PinGuard pin;
    // Each wrong PIN lowers the remaining count, from 4 down to 1. The fifth wrong attempt locks
    // for 60 s.
    for (std::int64_t remaining : {4, 3, 2, 1})
        EXPECT_EQ(pin.ask({{"op", "pause"}, {"pin", "000000"}}),
            (Json{{"ok", true}, {"result", "wrong"}, {"remaining", remaining}}));
    // A PIN without any digit is the empty PIN: one more wrong attempt.
    EXPECT_EQ(pin.ask({{"op", "unpair"}, {"pin", "abc"}}), (Json{{"ok", true}, {"result", "locked"}, {"seconds", 60}}));
    // Reports may arrive asynchronously, so the count is awaited rather than read at once.
    EXPECT_TRUE(eventually([&] { return pin.tamperReports == 5; })) << "four wrong PINs and the one that locked";

    pin.guard.advance(20.5);
    IPCReply whole;
    // 20.5 s into the 60 s lock, 39.5 s are left and are reported as 40. Even the right PIN is
    // refused while the lock lasts.
    EXPECT_EQ(pin.ask({{"op", "pause"}, {"pin", "123456"}}, &whole),
        (Json{{"ok", true}, {"result", "locked"}, {"seconds", 40}}));
    EXPECT_FALSE(whole.afterReply);
    EXPECT_EQ(pin.tamperReports, 5) << "attempts during a lock are not reported";
    EXPECT_EQ(pin.guard.service.requestCount(), 0u) << "a locked PIN never reaches the service";
}

TEST(IPCHandler, APinIsCheckedAsItsDigitsAlone)
{
    PinGuard pin;
    pin.guard.service.on("DELETE", "/api/v1/device", FakeReply::empty());
    // Non-digits are dropped, so " 12-34 56 " checks as 123456. Success leaves no lockout state
    // file.
    EXPECT_EQ(pin.ask({{"op", "unpair"}, {"pin", " 12-34 56 "}}),
        (Json{{"ok", true}, {"result", "ok"}, {"serverRemoved", true}}));
    EXPECT_FALSE(std::filesystem::exists(pin.guard.daemon->pinLockout.statePath()));
}

TEST(IPCHandler, APauseTheServiceRefusesChangesNothing)
{
    PinGuard pin;
    pin.guard.service.on("POST", "/api/v1/device/pause", FakeReply::serverFailure(500));
    IPCReply whole;
    // The requested end is forwarded as given. A 500 from the service gives server_failed, with no
    // stored pause, no state file and no follow-up action.
    EXPECT_EQ(pin.ask({{"op", "pause"}, {"pin", "123456"}, {"until", "2026-03-01T11:00:00Z"}}, &whole),
        (Json{{"ok", true}, {"result", "server_failed"}}));
    EXPECT_FALSE(whole.afterReply);
    EXPECT_EQ(pin.guard.service.requests("POST", "/api/v1/device/pause").at(0).json(),
        (Json{{"until", "2026-03-01T11:00:00Z"}}));
    std::lock_guard lock(pin.guard.daemon->lock);
    EXPECT_EQ(pin.guard.daemon->pause, MacProtectionPause::inactive);
    EXPECT_FALSE(std::filesystem::exists(pin.guard.daemon->pauseStatePath));
}

TEST(IPCHandler, AnAcceptedPauseIsStoredAndItsSystemChangeFollowsTheReply)
{
    PinGuard pin;
    const Json granted = {{"active", true}, {"since", "2026-03-01T10:00:00Z"}, {"until", "2026-03-01T12:00:00Z"},
        {"by", "parent"}};
    pin.guard.service.on("POST", "/api/v1/device/pause", FakeReply::json({{"paused", granted}}));

    // Asked without an end: the reply carries the end the service chose.
    IPCReply whole;
    EXPECT_EQ(pin.ask({{"op", "pause"}, {"pin", "123456"}}, &whole),
        (Json{{"ok", true}, {"result", "ok"}, {"until", "2026-03-01T12:00:00Z"}}));
    // With no end given, until is sent as null and the end comes from the service's reply, 7200 s
    // after 1772359200.
    EXPECT_EQ(pin.guard.service.requests("POST", "/api/v1/device/pause").at(0).json(), (Json{{"until", nullptr}}));
    {
        std::lock_guard lock(pin.guard.daemon->lock);
        EXPECT_TRUE(pin.guard.daemon->pause.active);
        EXPECT_EQ(pin.guard.daemon->pause.until, timestampFromUnix(1772359200 + 7200));
    }
    // The system change is deferred into afterReply, so it cannot run before the client has its
    // answer.
    EXPECT_EQ(pin.pauseSystemChanges, 0) << "nothing before the reply has gone out";
    ASSERT_TRUE(whole.afterReply);
    whole.afterReply();
    EXPECT_TRUE(eventually([&] { return pin.pauseSystemChanges == 1; }));

    // The same pause again changes nothing: no action.
    EXPECT_EQ(pin.ask({{"op", "pause"}, {"pin", "123456"}}, &whole)["result"], "ok");
    EXPECT_FALSE(whole.afterReply);
}

TEST(IPCHandler, UnpairMarksTheGuardStoppingBeforeAskingTheService)
{
    PinGuard pin;
    std::optional<bool> stoppingWhenAsked;
    pin.guard.daemon->serverUnpair = [&](const std::string& token) {
        EXPECT_EQ(token, "device-token-7f3a");
        std::lock_guard lock(pin.guard.daemon->lock);
        // Records the stopping flag at the moment the service is asked, under the daemon lock.
        stoppingWhenAsked = pin.guard.daemon->stopping;
        return false;
    };
    IPCReply whole;
    EXPECT_EQ(pin.ask({{"op", "unpair"}, {"pin", "123456"}}, &whole),
        (Json{{"ok", true}, {"result", "ok"}, {"serverRemoved", false}}));
    EXPECT_EQ(stoppingWhenAsked, true);
    EXPECT_EQ(pin.unpairActions, 0) << "the clean-up waits for the reply";
    ASSERT_TRUE(whole.afterReply);
    whole.afterReply();
    EXPECT_EQ(pin.unpairActions, 1);
}

TEST(IPCHandler, EightWrongPinsAtOnceAreCountedOneByOne)
{
    // Uses a PBKDF2 record rather than the legacy scheme, and the real IPC socket, so the eight
    // checks genuinely overlap.
    const auto record = makePINRecord("123456");
    ASSERT_TRUE(record);
    PinGuard pin(credentialsWithPin(record));
    std::filesystem::create_directories(pin.guard.root.file("var/run"));
    pin.guard.daemon->startIPCServer();
    const std::string socket = pin.guard.root.file("var/run/pl.velocode.gorvan.guard.sock");

    // The latch releases all eight clients at the same moment.
    std::latch ready(8);
    std::vector<MacGuardIPC::PauseResult> results(8);
    std::vector<std::thread> clients;
    for (int i = 0; i < 8; ++i)
        clients.emplace_back([&, i] {
            ready.arrive_and_wait();
            results[i] = MacGuardIPC::pause("654321", std::nullopt, socket);
        });
    for (auto& client : clients)
        client.join();

    std::vector<std::int64_t> remaining;
    int locked = 0;
    for (const auto& result : results) {
        if (const auto* wrong = std::get_if<MacGuardIPC::PauseResult::Wrong>(&result.value))
            remaining.push_back(wrong->remaining);
        else if (const auto* lock = std::get_if<MacGuardIPC::PauseResult::Locked>(&result.value)) {
            EXPECT_EQ(lock->seconds, 60);
            ++locked;
        } else
            ADD_FAILURE() << "an attempt went unanswered or was let through";
    }
    std::sort(remaining.begin(), remaining.end());
    // Each remaining count from 4 to 1 appears exactly once, so no two concurrent attempts read
    // the same failure count.
    EXPECT_EQ(remaining, (std::vector<std::int64_t>{1, 2, 3, 4}));
    EXPECT_EQ(locked, 4) << "the fifth wrong PIN locked, the three after it met the lock";

    const auto state = pin.guard.daemon->pinLockout.readState();
    // The three attempts that met the lock add no failures: the total stays at five, with one
    // lockout of 60 s.
    EXPECT_EQ(state.failures, 5);
    EXPECT_EQ(state.lockouts, 1);
    EXPECT_EQ(state.lockDuration, 60);
    EXPECT_TRUE(eventually([&] { return pin.tamperReports == 5; }));
    EXPECT_EQ(pin.guard.service.requestCount(), 0u);
}

} // namespace
