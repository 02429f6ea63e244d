/*
 * Drives the device-token calls of MacAPIClient against a FakeService and checks both what each
 * call sends and how it turns replies into results. Tests queue replies per method and path: once
 * supplies a single reply, taken in order, and on answers every request. The fake records each
 * request, so a test can read back its headers, body and the client's port. The fixture points the
 * client at the fake with short relay time limits, and the HTTP transport is set up once for the
 * suite. A separate suite covers DeviceEndpoints::parseHTTPDate.
 */
#include "api/device-endpoints.h"

#include <atomic>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "api/api-client.h"
#include "model/policy-coding.h"
#include "support/fake-service.h"

using namespace gorvan;
using gorvan::testing::FakeReply;
using gorvan::testing::FakeService;
using namespace std::chrono_literals;

namespace {

// An ordinary device token. Each test expects it back in Authorization as "Bearer " plus this
// value.
const std::string token = "device-token-7f3a";

// The policy answer used by the fetch tests: version 12, limits of 120 and 180 minutes, and an
// active pause by the parent ending at 11:00. The fetch tests read these back, then remove members
// one at a time.
Json policyDocument()
{
    return Json::parse(R"({
      "schemaVersion": 1, "version": 12, "updatedAt": "2026-03-01T10:00:00Z",
      "groups": [], "schedules": [],
      "web": {"filter": "auto", "blockedDomains": [], "allowedDomains": []},
      "lockNow": {"active": false},
      "baseline": {"requireAutomaticDateAndTime": true, "lockAccounts": false, "lockPasscode": false, "denyAppRemoval": false},
      "protection": {"paused": {"active": true, "by": "parent", "since": "2026-03-01T09:00:00Z", "until": "2026-03-01T11:00:00Z"}},
      "limits": {"dailyMinutes": 120, "weekendMinutes": 180}
    })");
}

class DeviceEndpointsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { initializeHTTPTransport(); }

    MacAPIClient::Settings settings() const
    {
        MacAPIClient::Settings settings;
        settings.origin = service.origin();
        // Both relay limits are far shorter than the two seconds the "too slow" reply waits, so
        // that case ends as unavailable without holding the test up.
        settings.dohSession.idle = 300ms;
        settings.dohSession.total = 600ms;
        return settings;
    }

    FakeService service;
};

// Builds a byte string from integer values, each cast to char, so byte replies can be written as
// small numbers.
std::string bytes(std::initializer_list<int> values)
{
    std::string out;
    for (int v : values)
        out.push_back(static_cast<char>(v));
    return out;
}

TEST_F(DeviceEndpointsTest, RelayMapsStatusAndBodyToAnOutcome)
{
    // Twelve bytes with the top bit of the third byte set. The cases below cut it to eleven bytes
    // or clear that bit, and either change turns the answer into unavailable.
    const std::string reply = bytes({0x12, 0x34, 0x81, 0x80, 0, 1, 0, 0, 0, 0, 0, 0});
    // Only the 403 maps to declined. An empty 204, a 503, a late reply and an oversized reply all
    // map to unavailable.
    const struct {
        const char* name;
        FakeReply answer;
        MacDoHResult expected;
    } cases[] = {
        {"dns reply", FakeReply::binary(reply), MacDoHResult::answer({reply.begin(), reply.end()})},
        {"11 bytes", FakeReply::binary(reply.substr(0, 11)), MacDoHResult::unavailable()},
        {"QR clear", FakeReply::binary(bytes({0x12, 0x34, 0x01, 0, 0, 1, 0, 0, 0, 0, 0, 0})), MacDoHResult::unavailable()},
        {"204", FakeReply::empty(204), MacDoHResult::unavailable()},
        {"403", FakeReply::error(403, "forbidden"), MacDoHResult::declined()},
        {"503", FakeReply::serverFailure(503), MacDoHResult::unavailable()},
        {"too slow", FakeReply::binary(reply).after(2s), MacDoHResult::unavailable()},
        {"too large", FakeReply::oversized(70000), MacDoHResult::unavailable()},
    };
    MacAPIClient client(settings());
    const std::vector<std::uint8_t> query{0x12, 0x34, 0x01, 0x00, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case queues exactly one reply, so the call in the same pass takes it.
        service.once("POST", "/api/v1/device/dns-query", c.answer);
        EXPECT_EQ(client.dnsQuery(query, token), c.expected);
    }
    const auto sent = service.requests("POST", "/api/v1/device/dns-query");
    // Every case, including the slow and oversized ones, still went out as one request. The header
    // and body checks look at the first request only.
    ASSERT_EQ(sent.size(), std::size(cases));
    EXPECT_EQ(sent[0].header("Authorization"), "Bearer " + token);
    EXPECT_EQ(sent[0].header("Content-Type"), "application/dns-message");
    EXPECT_EQ(sent[0].header("Accept"), "application/dns-message");
    // The query bytes go out unchanged as the POST body.
    EXPECT_EQ(sent[0].body, std::string(query.begin(), query.end()));
}

TEST_F(DeviceEndpointsTest, ConcurrentRelayExchangesShareConnectionsSafely)
{
    // What is checked here is sharing, not time-outs: a loaded machine must
    // not turn a slow exchange into a failure.
    MacAPIClient::Settings limits = settings();
    limits.dohSession.idle = 10s;
    limits.dohSession.total = 10s;
    MacAPIClient client(limits);
    // The fake echoes each query with the top bit of its third byte set, so each thread can
    // compute its expected answer locally.
    service.on("POST", "/api/v1/device/dns-query", [](const gorvan::testing::RecordedRequest& request) {
        std::string reply = request.body;
        reply[2] = static_cast<char>(reply[2] | 0x80);
        return FakeReply::binary(reply);
    });
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 20; ++i) {
                // The first two bytes carry the thread and loop index, which makes all 120 queries
                // distinct. An answer delivered to the wrong caller would therefore fail the
                // comparison.
                std::vector<std::uint8_t> query{static_cast<std::uint8_t>(t), static_cast<std::uint8_t>(i), 0x01, 0,
                                                0, 1, 0, 0, 0, 0, 0, 0};
                std::vector<std::uint8_t> expected = query;
                expected[2] |= 0x80;
                if (client.dnsQuery(query, token) != MacDoHResult::answer(expected))
                    ++wrong;
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    // All 120 exchanges (6 threads times 20) got their own answer.
    EXPECT_EQ(wrong, 0);
    const auto sent = service.requests();
    ASSERT_EQ(sent.size(), 120u);
    // The client's port, as the fake saw it, tells the connections apart.
    std::set<int> connections;
    for (const auto& request : sent)
        connections.insert(request.remotePort);
    // Connections are reused: far fewer than one per exchange.
    EXPECT_LT(connections.size(), 60u);
}

TEST_F(DeviceEndpointsTest, GuardCallsNeverGoOutWithTheRelayMarker)
{
    MacAPIClient client(settings());
    // The marker token yields unavailable, and removeDevice refuses both the marker and an empty
    // token.
    EXPECT_EQ(client.dnsQuery(std::vector<std::uint8_t>(12), "via-root-guard"), MacDoHResult::unavailable());
    EXPECT_FALSE(client.removeDevice("via-root-guard"));
    EXPECT_FALSE(client.removeDevice(""));
    // Through the core, the guard's client has no relay: the call fails.
    EXPECT_THROW(client.fetchPolicy("via-root-guard"), MacError);
    // No call reached the fake, so each refusal happened before anything was sent.
    EXPECT_EQ(service.requestCount(), 0u);
    EXPECT_FALSE(DeviceEndpoints::isGuardToken("via-root-guard"));
    EXPECT_TRUE(DeviceEndpoints::isGuardToken(token));
}

TEST_F(DeviceEndpointsTest, RemovalIsTrueForA2xxAnswerOnly)
{
    MacAPIClient client(settings());
    // The two replies are taken in order: the 204 first, then the 404.
    service.once("DELETE", "/api/v1/device", FakeReply::empty(204));
    service.once("DELETE", "/api/v1/device", FakeReply::error(404, "not_found"));
    EXPECT_TRUE(client.removeDevice(token));
    EXPECT_FALSE(client.removeDevice(token));
    const auto sent = service.requests("DELETE", "/api/v1/device");
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].header("Authorization"), "Bearer " + token);
    EXPECT_EQ(sent[0].header("Origin"), service.origin());
    // The DELETE carries the Bearer token, the service origin as Origin, and no body.
    EXPECT_EQ(sent[0].body, "");

    MacAPIClient::Settings closed = settings();
    {
        // This FakeService is destroyed at the end of the block, leaving an origin with nothing
        // behind it. removeDevice then returns false instead of throwing.
        FakeService gone;
        closed.origin = gone.origin();
    }
    EXPECT_FALSE(MacAPIClient(closed).removeDevice(token));
}

TEST_F(DeviceEndpointsTest, PauseReportGivesTheServicesPauseOnlyWhenInForce)
{
    const Timestamp end = timestampFromUnix(1740853800); // 2025-03-01T18:30:00Z
    // The expected result when until cannot be read: active and by are kept, and until stays
    // empty.
    MacProtectionPause withoutEnd;
    withoutEnd.active = true;
    withoutEnd.by = "parent";
    // Only a successful reply whose paused.active is the boolean true yields a pause. A false
    // flag, the string "true", a missing member, a 500 and unreadable text all give nullopt. In
    // the expected values, the second field takes since and the third takes until. 19:30+01:00 is
    // 18:30Z, so it equals end, and the .250 fraction adds 250 ms.
    const struct {
        const char* name;
        FakeReply answer;
        std::optional<MacProtectionPause> expected;
    } cases[] = {
        {"active with end", FakeReply::json({{"paused", {{"active", true}, {"until", "2025-03-01T18:30:00Z"}}}}),
         MacProtectionPause{true, std::nullopt, end, std::nullopt}},
        {"fractional since", FakeReply::json({{"paused", {{"active", true}, {"since", "2025-03-01T18:30:00.250Z"}}}}),
         MacProtectionPause{true, end + 250ms, std::nullopt, std::nullopt}},
        {"end with offset", FakeReply::json({{"paused", {{"active", true}, {"until", "2025-03-01T19:30:00+01:00"}}}}),
         MacProtectionPause{true, std::nullopt, end, std::nullopt}},
        {"unreadable end", FakeReply::json({{"paused", {{"active", true}, {"until", "soon"}, {"by", "parent"}}}}), withoutEnd},
        {"not active", FakeReply::json({{"paused", {{"active", false}, {"until", "2025-03-01T18:30:00Z"}}}}), std::nullopt},
        {"active as text", FakeReply::json({{"paused", {{"active", "true"}}}}), std::nullopt},
        {"no paused member", FakeReply::json({{"ok", true}}), std::nullopt},
        {"server error", FakeReply::json({{"paused", {{"active", true}}}}, 500), std::nullopt},
        {"not JSON", FakeReply::malformed(), std::nullopt},
    };
    MacAPIClient client(settings());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        service.once("POST", "/api/v1/device/pause", c.answer);
        EXPECT_EQ(client.reportPause(end, token), c.expected);
    }
    // After the loop, the last request comes from the "not JSON" case. The end is sent under until
    // as whole-second UTC text.
    EXPECT_EQ(service.lastRequest()->json(), (Json{{"until", "2025-03-01T18:30:00Z"}}));
    // Without an end, until is still sent, as JSON null.
    client.reportPause(std::nullopt, token);
    EXPECT_EQ(service.lastRequest()->json(), (Json{{"until", nullptr}}));
    EXPECT_EQ(service.lastRequest()->header("Authorization"), "Bearer " + token);
}

TEST_F(DeviceEndpointsTest, StatusReportCarriesItsKeysAndReadsTheServersDateAndMinutes)
{
    MacAPIClient client(settings());
    service.on("POST", "/api/v1/device/status",
               FakeReply::json({{"serverScreenMinutesToday", 95}}).withDate("Sun, 06 Nov 1994 08:49:37 GMT"));

    // With no flag argument, the body carries no minutes and no limit flag, even though 30 minutes
    // are passed.
    const auto reply = client.reportStatus(12, true, 30, std::nullopt, token);
    // The Date header is read into the same Unix time that the HTTPDate suite pairs with this
    // text.
    EXPECT_EQ(reply.serverDate, timestampFromUnix(784111777));
    EXPECT_EQ(reply.serverScreenMinutesToday, 95);

    const Json body = service.lastRequest()->json();
    ASSERT_TRUE(body.is_object());
    // The twelve keys checked one by one below are all the keys in the body.
    EXPECT_EQ(body.size(), 12u);
    EXPECT_EQ(body["appliedVersion"], 12);
    EXPECT_TRUE(parseStrictTimestamp(body["appliedAt"].get<std::string>()));
    EXPECT_EQ(body["trigger"], "background");
    EXPECT_EQ(body["authorizationStatus"], "approved");
    EXPECT_EQ(body["backgroundRefreshStatus"], "available");
    EXPECT_EQ(body["appVersion"], "1.0.18");
    EXPECT_TRUE(body["platformVersion"].get<std::string>().starts_with("macOS "));
    EXPECT_LE(body["platformVersion"].get<std::string>().size(), 32u);
    EXPECT_TRUE(body["apnsToken"].is_null());
    EXPECT_EQ(body["apnsEnvironment"], "production");
    EXPECT_EQ(body["allowlistCount"], 0);
    EXPECT_EQ(body["dnsActive"], true);
    EXPECT_EQ(body["errors"], Json::array());

    // Minutes are clamped to 0 through 1440 before sending: -5 goes out as 0, 2000 as 1440, and
    // 600 unchanged. Giving the flag adds screenMinutesToday and limitReached, for fourteen keys.
    for (const auto& [minutes, sent] : {std::pair{-5, 0}, {2000, 1440}, {600, 600}}) {
        client.reportStatus(12, false, minutes, true, token);
        const Json withFlag = service.lastRequest()->json();
        EXPECT_EQ(withFlag.size(), 14u);
        EXPECT_EQ(withFlag["screenMinutesToday"], sent);
        EXPECT_EQ(withFlag["limitReached"], true);
    }
}

TEST_F(DeviceEndpointsTest, StatusReportReadsOnlyWhatIsThere)
{
    MacAPIClient client(settings());
    // A plain text body, and a fractional minute count with an unreadable Date, each leave the
    // reply at its defaults without throwing.
    service.once("POST", "/api/v1/device/status", FakeReply::text("ok"));
    service.once("POST", "/api/v1/device/status", FakeReply::json({{"serverScreenMinutesToday", 9.5}}).withDate("yesterday"));
    EXPECT_EQ(client.reportStatus(1, true, 0, std::nullopt, token), MacAPIClient::StatusReply{});
    EXPECT_EQ(client.reportStatus(1, true, 0, std::nullopt, token), MacAPIClient::StatusReply{});

    // An error reply is different from an unreadable success: it is thrown as MacError carrying
    // the HTTP code and the service's error code.
    service.once("POST", "/api/v1/device/status", FakeReply::deviceRevoked());
    try {
        client.reportStatus(1, true, 0, std::nullopt, token);
        FAIL() << "expected the service's error";
    } catch (const MacError& e) {
        EXPECT_EQ(e.code(), 401);
        EXPECT_EQ(e.serverErrorCode(), "device_revoked");
    }
}

TEST_F(DeviceEndpointsTest, PolicyFetchReadsPolicyLimitsAndPauseFromOneAnswer)
{
    MacAPIClient client(settings());
    Json document = policyDocument();
    service.once("GET", "/api/v1/device/policy", FakeReply::json(document));
    const auto fetched = client.fetchPolicy(token);
    EXPECT_EQ(fetched.policy.version, 12);
    EXPECT_EQ(fetched.limits, (MacScreenLimits{120, 180}));
    EXPECT_TRUE(fetched.pause.active);
    EXPECT_EQ(fetched.pause.by, "parent");
    EXPECT_EQ(fetched.pause.until, parseStrictTimestamp("2026-03-01T11:00:00Z"));
    EXPECT_EQ(service.lastRequest()->header("Authorization"), "Bearer " + token);

    // Without limits or protection.paused the fetch still succeeds, with default limits and the
    // inactive pause.
    document.erase("limits");
    document["protection"].erase("paused");
    service.once("GET", "/api/v1/device/policy", FakeReply::json(document));
    const auto bare = client.fetchPolicy(token);
    EXPECT_EQ(bare.limits, MacScreenLimits{});
    EXPECT_EQ(bare.pause, MacProtectionPause::inactive);

    // A limits member of the wrong type is also read as the defaults, not as a decode failure.
    document["limits"] = "none";
    service.once("GET", "/api/v1/device/policy", FakeReply::json(document));
    EXPECT_EQ(client.fetchPolicy(token).limits, MacScreenLimits{});
}

TEST_F(DeviceEndpointsTest, FetchesThrowTheirFailures)
{
    MacAPIClient client(settings());
    Json noVersion = policyDocument();
    noVersion.erase("version");
    // Three replies for three fetches, taken in order. A policy without version and unparsable
    // text both raise DecodeError, and the revoked device raises MacError.
    service.once("GET", "/api/v1/device/policy", FakeReply::json(noVersion));
    service.once("GET", "/api/v1/device/policy", FakeReply::malformed());
    service.once("GET", "/api/v1/device/policy", FakeReply::deviceRevoked());
    EXPECT_THROW(client.fetchPolicy(token), DecodeError);
    EXPECT_THROW(client.fetchPolicy(token), DecodeError);
    try {
        client.fetchPolicy(token);
        FAIL() << "expected the service's error";
    } catch (const MacError& e) {
        EXPECT_EQ(e.code(), 401);
        EXPECT_EQ(e.serverErrorCode(), "device_revoked");
    }

    // The rules fetch splits the same way: an object is decoded, a bare array raises DecodeError,
    // and a 500 raises MacError.
    service.once("GET", "/api/v1/device/rules", FakeReply::json({{"version", 4}, {"trustedDomains", {"szkola.pl"}}}));
    service.once("GET", "/api/v1/device/rules", FakeReply::json(Json::array()));
    service.once("GET", "/api/v1/device/rules", FakeReply::serverFailure(500));
    const DynamicRules rules = client.fetchRules(token);
    EXPECT_EQ(rules.version, 4);
    EXPECT_EQ(rules.trustedDomains, std::vector<std::string>{"szkola.pl"});
    EXPECT_THROW(client.fetchRules(token), DecodeError);
    EXPECT_THROW(client.fetchRules(token), MacError);
}

TEST_F(DeviceEndpointsTest, ActivityAndTamperReportsSendTheirBodiesAndSwallowFailures)
{
    MacAPIClient client(settings());
    // An empty event list sends no request at all.
    client.sendActivity({}, token);
    EXPECT_EQ(service.requestCount(), 0u);

    const std::vector<Json> events = {
        {{"domain", "example.com"}, {"category", "adult"}, {"action", "block"}, {"count", 1}, {"at", "2026-03-01T10:00:00Z"}},
        {{"domain", "tiktok.com"}, {"category", "social"}, {"action", "block"}, {"count", 1}, {"at", "2026-03-01T10:00:01Z"},
         {"serviceId", "tiktok"}},
    };
    service.on("POST", "/api/v1/device/activity", FakeReply::serverFailure(500));
    service.on("POST", "/api/v1/device/tamper", FakeReply::deviceRevoked());
    // Both reports absorb the 500 and the revoked reply instead of throwing.
    EXPECT_NO_THROW(client.sendActivity(events, token));
    EXPECT_NO_THROW(client.reportTamper("dns_changed", token));
    const auto sent = service.requests();
    ASSERT_EQ(sent.size(), 2u);
    // The events are sent exactly as given, wrapped under events, and the tamper kind is sent
    // under kind.
    EXPECT_EQ(sent[0].json(), (Json{{"events", events}}));
    EXPECT_EQ(sent[1].json(), (Json{{"kind", "dns_changed"}}));
    EXPECT_EQ(sent[1].header("Authorization"), "Bearer " + token);

    MacAPIClient::Settings closed = settings();
    {
        FakeService gone;
        closed.origin = gone.origin();
    }
    EXPECT_NO_THROW(MacAPIClient(closed).sendActivity(events, token));
    EXPECT_NO_THROW(MacAPIClient(closed).reportTamper("dns_changed", token));
    // Against a closed origin, reportPause gives nullopt while the other two reports stay silent.
    EXPECT_EQ(MacAPIClient(closed).reportPause(std::nullopt, token), std::nullopt);
}

TEST(HTTPDate, ReadsTheFixedPatternOnly)
{
    // Only the fixed form "Day, DD Mon YYYY HH:MM:SS GMT" is read, with UTC also accepted in place
    // of GMT. A numeric offset, the dashed weekday form, an unknown month, 29 February 2023 (not a
    // leap year), hour 24 and empty text give nullopt. Second 60 becomes 1709251199 plus one, the
    // first second of the next day.
    const std::pair<const char*, std::optional<Timestamp>> cases[] = {
        {"Sun, 06 Nov 1994 08:49:37 GMT", timestampFromUnix(784111777)},
        {"Thu, 29 Feb 2024 23:59:59 GMT", timestampFromUnix(1709251199)},
        {"Thu, 29 Feb 2024 23:59:60 GMT", timestampFromUnix(1709251200)}, // a leap second runs on
        {"Fri, 31 Dec 9999 23:59:59 UTC", parseStrictTimestamp("9999-12-31T23:59:59Z")},
        {"Sun, 06 Nov 1994 08:49:37 +0000", std::nullopt},
        {"Sunday, 06-Nov-94 08:49:37 GMT", std::nullopt},
        {"Sun, 06 Foo 1994 08:49:37 GMT", std::nullopt},
        {"Thu, 29 Feb 2023 12:00:00 GMT", std::nullopt},
        {"Sun, 06 Nov 1994 24:49:37 GMT", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(DeviceEndpoints::parseHTTPDate(text), expected) << text;
}

} // namespace
