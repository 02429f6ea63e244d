/*
 * Tests the guard IPC client: parsers that turn a guard reply, or no reply at all, into status,
 * pause, unpair and API results; the JSON requests written to the Unix socket; and ISO date
 * parsing. The parsers take an optional Json, so a missing reply maps to a failure value instead
 * of a crash. ScriptedGuard runs a real IPCServer under a temporary root and records the last
 * request it read, so the wire format can be compared with the JSON the client sends.
 */
#include <gtest/gtest.h>

#include <mutex>

#include <sys/stat.h>

#include "guard/guard-ipc.h"
#include "platform/root-path.h"
#include "support/temp-dir.h"

using namespace gorvan;
using namespace gorvan::MacGuardIPC;

namespace {

// Returns what Json::parse yields, which is the same optional type the parsers accept.
std::optional<Json> reply(const char* text) { return Json::parse(text); }
// Dereferences the parse result unchecked, so it must only be given well-formed timestamps.
Timestamp at(const char* text) { return *parseISOTimestamp(text); }

// A guard stand-in on a real socket: answers every request with `answer` and
// keeps the last request it read.
struct ScriptedGuard {
    explicit ScriptedGuard(std::string answerText)
        : answer(std::move(answerText))
    {
        // The socket path is resolved under the temporary root; /var and /var/run are created
        // first so the listener can bind at guardSocketPath, and mkdir results are ignored.
        const platform::RootPath root(dir.path());
        ::mkdir(root.resolve("/var").c_str(), 0755);
        ::mkdir(root.resolve("/var/run").c_str(), 0755);
        path = root.resolve(ipc::guardSocketPath);
        IPCServer::Config config;
        // The handler runs on the server side, so the mutex keeps lastRequest consistent with
        // request(); answer is read here as well, and tests change it between calls.
        config.handler = [this](const std::string& request) {
            std::lock_guard lock(mutex);
            lastRequest = Json::parse(request);
            return IPCReply{answer, nullptr};
        };
        // The listener result is dereferenced without a check, so a bind failure is not handled
        // here.
        server = std::make_unique<IPCServer>(*openUnixListener(path), std::move(config));
    }
    Json request()
    {
        std::lock_guard lock(mutex);
        return lastRequest;
    }

    // Declared first so the directory exists before the constructor body runs; server is declared
    // last, so it is destroyed first, before the mutex and lastRequest its handler uses.
    gorvan::testing::TempDir dir;
    std::string path;
    std::string answer;
    std::mutex mutex;
    Json lastRequest;
    std::unique_ptr<IPCServer> server;
};

} // namespace

TEST(GuardIPC, StatusReplies)
{
    // A status needs ok set to boolean true and a string deviceId; anything else, including no
    // reply, yields nothing.
    EXPECT_FALSE(parseStatus(std::nullopt));
    EXPECT_FALSE(parseStatus(reply(R"({"ok":true})")));
    EXPECT_FALSE(parseStatus(reply(R"({"ok":false,"deviceId":"d"})")));
    EXPECT_FALSE(parseStatus(reply(R"({"ok":1,"deviceId":"d"})")));
    EXPECT_FALSE(parseStatus(reply(R"({"ok":true,"deviceId":7})")));

    // Defaults shown here: pfActive and systemDNS start true, dnsActive and listening start false.
    GuardStatus minimal{.deviceId = "d"};
    EXPECT_EQ(parseStatus(reply(R"({"ok":true,"deviceId":"d"})")), minimal);
    EXPECT_TRUE(minimal.pfActive && minimal.systemDNS && !minimal.dnsActive && !minimal.listening);

    const auto full = parseStatus(reply(R"({"ok":true,"deviceId":"d","childLabel":"Ania","dnsActive":true,
        "version":"1.0.18","pfActive":false,"systemDNS":false,"screenMinutesToday":42,"screenLimitMinutes":120,
        "screenLimitReached":true,"paused":true,"pausedUntil":"2026-03-01T10:00:00Z","pausedSince":"2026-03-01T09:00:00Z"})"));
    // listening is absent from the reply, so it follows dnsActive and becomes true; pausedSince is
    // in the reply but the expected value sets no such field.
    EXPECT_EQ(full, (GuardStatus{.deviceId = "d", .childLabel = "Ania", .dnsActive = true, .version = "1.0.18",
                        .pfActive = false, .listening = true, .systemDNS = false, .screenMinutesToday = 42,
                        .screenLimitMinutes = 120, .screenLimitReached = true, .paused = true,
                        .pausedUntil = at("2026-03-01T10:00:00Z")}));

    // Mistyped keys take their defaults; the listening flag defaults to dnsActive.
    const auto mistyped = parseStatus(reply(R"({"ok":true,"deviceId":"d","dnsActive":true,"listening":"yes",
        "pfActive":"no","screenMinutesToday":"5","screenLimitMinutes":null,"pausedUntil":12})"));
    ASSERT_TRUE(mistyped);
    // listening holds "yes", not a boolean, so it falls back to dnsActive, which is true.
    EXPECT_TRUE(mistyped->listening);
    EXPECT_TRUE(mistyped->pfActive);
    EXPECT_EQ(mistyped->screenMinutesToday, 0);
    EXPECT_FALSE(mistyped->screenLimitMinutes);
    EXPECT_FALSE(mistyped->pausedUntil);
}

TEST(GuardIPC, PauseAndUnpairReplies)
{
    using P = PauseResult;
    using U = UnpairResult;
    // result is matched case-sensitively, so "OK" is Unavailable; a missing remaining gives 0;
    // locked without an integer seconds gives 60; on ok false only no_pin is distinguished.
    const std::pair<const char*, P> pauses[] = {
        {R"({"ok":true,"result":"ok","until":"2026-03-01T10:00:00Z"})", {P::Ok{at("2026-03-01T10:00:00Z")}}},
        {R"({"ok":true,"result":"ok","until":null})", {P::Ok{}}},
        {R"({"ok":true,"result":"wrong","remaining":2})", {P::Wrong{2}}},
        {R"({"ok":true,"result":"wrong"})", {P::Wrong{0}}},
        {R"({"ok":true,"result":"locked"})", {P::Locked{60}}},
        {R"({"ok":true,"result":"locked","seconds":"9"})", {P::Locked{60}}},
        {R"({"ok":true,"result":"locked","seconds":300})", {P::Locked{300}}},
        {R"({"ok":true,"result":"server_failed"})", {P::ServerFailed{}}},
        {R"({"ok":false,"error":"no_pin"})", {P::NoPin{}}},
        {R"({"ok":false,"error":"bad_request"})", {P::Unavailable{}}},
        {R"({"ok":true,"result":"OK"})", {P::Unavailable{}}},
        {R"({"ok":true,"result":1})", {P::Unavailable{}}},
    };
    for (const auto& [text, expected] : pauses)
        EXPECT_EQ(parsePause(reply(text)), expected) << text;
    EXPECT_EQ(parsePause(std::nullopt), P{P::Unavailable{}});

    // Unlike pause, server_failed maps to Unavailable; serverRemoved counts only as a real
    // boolean, so the string "true" gives false.
    const std::pair<const char*, U> unpairs[] = {
        {R"({"ok":true,"result":"ok","serverRemoved":true})", {U::Ok{true}}},
        {R"({"ok":true,"result":"ok","serverRemoved":"true"})", {U::Ok{false}}},
        {R"({"ok":true,"result":"wrong","remaining":4})", {U::Wrong{4}}},
        {R"({"ok":true,"result":"locked"})", {U::Locked{60}}},
        {R"({"ok":true,"result":"server_failed"})", {U::Unavailable{}}},
        {R"({"ok":false,"error":"no_pin"})", {U::NoPin{}}},
        {R"({"ok":false,"error":"forbidden"})", {U::Unavailable{}}},
    };
    for (const auto& [text, expected] : unpairs)
        EXPECT_EQ(parseUnpair(reply(text)), expected) << text;
    EXPECT_EQ(parseUnpair(std::nullopt), U{U::Unavailable{}});
}

TEST(GuardIPC, ApiReplies)
{
    // An undecodable body gives an empty body, not an error; the url comes from the second
    // argument and headers stay empty.
    const auto answer = parseApi(reply(R"({"ok":true,"status":404,"body":"not base64!"})"), "http://127.0.0.1:1/x");
    EXPECT_EQ(answer.response.statusCode, 404);
    EXPECT_EQ(answer.response.url, "http://127.0.0.1:1/x");
    EXPECT_TRUE(answer.response.headers.empty());
    EXPECT_EQ(answer.body, "");
    EXPECT_EQ(parseApi(reply(R"({"ok":true,"status":200,"body":"eyJhIjoxfQ=="})"), "u").body, R"({"a":1})");

    // ok false, a non-integer status or a missing ok all throw MacError carrying the same code and
    // message.
    for (const char* text : {R"({"ok":false,"error":"forbidden"})", R"({"ok":false,"error":"network"})",
             R"({"ok":true,"status":"200"})", R"({"ok":true,"status":200.5})", R"({"status":200})"}) {
        try {
            parseApi(reply(text), "u");
            ADD_FAILURE() << text;
        } catch (const MacError& e) {
            EXPECT_EQ(e.code(), -20) << text;
            EXPECT_EQ(e.localizedDescription(), "Usługa ochrony YoPimo nie odpowiada.");
        }
    }
    EXPECT_THROW(parseApi(std::nullopt, "u"), MacError);
}

TEST(GuardIPC, RequestsOnTheWire)
{
    // The reply's time keeps its milliseconds in the result, while the request carries the given
    // time in whole seconds.
    ScriptedGuard guard(R"({"ok":true,"result":"ok","until":"2026-03-01T10:00:00.250Z"})");
    EXPECT_EQ(pause("1234", at("2026-03-01T10:00:00Z"), guard.path),
        PauseResult{PauseResult::Ok{at("2026-03-01T10:00:00.250Z")}});
    EXPECT_EQ(guard.request(), Json::parse(R"({"op":"pause","pin":"1234","until":"2026-03-01T10:00:00Z"})"));

    pause("1234", std::nullopt, guard.path);
    EXPECT_EQ(guard.request(), Json::parse(R"({"op":"pause","pin":"1234","until":null})"));

    unpair("9876", guard.path);
    EXPECT_EQ(guard.request(), Json::parse(R"({"op":"unpair","pin":"9876"})"));

    // The scripted answer lacks deviceId, so status fails, yet the request is still recorded.
    EXPECT_FALSE(status(guard.path));
    EXPECT_EQ(guard.request(), Json::parse(R"({"op":"status"})"));

    // The request body goes out base64-encoded under "body", and the reply body is decoded back.
    guard.answer = R"({"ok":true,"status":201,"body":"eyJhIjoxfQ=="})";
    const auto answer = api("POST", "/api/v1/device/requests", std::string(R"({"kind":"more_time"})"), "u", guard.path);
    EXPECT_EQ(answer.response.statusCode, 201);
    EXPECT_EQ(answer.body, R"({"a":1})");
    EXPECT_EQ(guard.request(), Json::parse(R"({"op":"api","method":"POST","path":"/api/v1/device/requests",
        "body":"eyJraW5kIjoibW9yZV90aW1lIn0="})"));
    // relayThrough binds the socket path into a callable with api's remaining arguments; a nullopt
    // body leaves the key out entirely.
    const auto relay = relayThrough(guard.path);
    EXPECT_EQ(relay("GET", "/api/v1/device/policy", std::nullopt, "u").response.statusCode, 201);
    EXPECT_FALSE(guard.request().contains("body"));

    // A reply that is not a JSON object is no reply.
    guard.answer = "[1]";
    EXPECT_FALSE(sendRequest(Json{{"op", "status"}}, guard.path));
    guard.answer = "not json";
    EXPECT_EQ(pause("1", std::nullopt, guard.path), PauseResult{PauseResult::Unavailable{}});
}

TEST(GuardIPC, ParseISODate)
{
    // Offsets are removed to reach UTC: 11:30+01:30 becomes 10:00Z and 08:00-02:00 becomes 10:00Z.
    // Date-only text, a missing zone, offset hour 25, numbers and null are all rejected.
    const std::pair<Json, std::optional<Timestamp>> cases[] = {
        {"2026-03-01T10:00:00Z", at("2026-03-01T10:00:00Z")},
        {"2026-03-01T10:00:00.123Z", at("2026-03-01T10:00:00.123Z")},
        {"2026-03-01T11:30:00+01:30", at("2026-03-01T10:00:00Z")},
        {"2026-03-01T08:00:00-02:00", at("2026-03-01T10:00:00Z")},
        {"0001-01-01T00:00:00Z", at("0001-01-01T00:00:00Z")},
        {"2300-01-01T01:00:00+01:00", at("2300-01-01T00:00:00Z")},
        {"2026-03-01", std::nullopt},
        {"2026-03-01T10:00:00", std::nullopt},
        {"2026-03-01T10:00:00+25:00", std::nullopt},
        {1772359200, std::nullopt},
        {nullptr, std::nullopt},
    };
    for (const auto& [value, expected] : cases)
        EXPECT_EQ(parseISODate(value), expected) << value;
}
