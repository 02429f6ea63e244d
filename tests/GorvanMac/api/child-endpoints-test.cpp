/*
 * Drives the child-device calls of MacAPIClient against a local FakeService and checks what goes
 * over the wire: method, path, device bearer token with no cookie, JSON headers and body contents.
 * The fixture builds each client with hooks that fix the clock, catch any parent cookie it tries
 * to store, and stand in for the guard relay. This lets tests move time and choose the relay's
 * reply. Further tests cover ids and dates within one second, the marker token that routes calls
 * to the guard, the location accuracy floor, non-finite coordinates, and how failures and hostile
 * ids come back.
 */
#include "api/child-endpoints.h"

#include <functional>
#include <regex>

#include <gtest/gtest.h>

#include "api/api-client.h"
#include "support/fake-service.h"

using namespace gorvan;
using gorvan::testing::FakeReply;
using gorvan::testing::FakeService;
using namespace std::chrono_literals;

namespace {

// Unlike the marker token in the relay test, this token makes calls reach the fake service.
const std::string token = "device-token-7f3a";

// 2026-03-01T12:00:00.999Z
const Timestamp almostNextSecond = timestampFromUnix(1772366400) + 999ms;

// A valid pride answer, used both as the service's reply and as the relay's reply text.
const Json prideRecord = Json::parse(R"({
  "totalMinutes": 95, "missionsCount": 4,
  "level": {"id": "l2", "title": "Odkrywca", "nextAtMinutes": 180},
  "praises": [{"id": "p1", "message": "Brawo!", "createdAt": "2026-03-01T10:00:00Z"}]
})");

// Matches only a lower-case version-4 UUID, whose third group starts with 4 and fourth group
// starts with 8, 9, a or b.
bool isLowerCaseUUID(const std::string& text)
{
    // Static, so the pattern is compiled once; regex_match requires the whole text to match, not
    // just a part.
    static const std::regex form("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
    return std::regex_match(text, form);
}

class ChildEndpointsTest : public ::testing::Test {
protected:
    // Sets up the transport once for the whole suite, before any client is built.
    static void SetUpTestSuite() { initializeHTTPTransport(); }

    MacAPIClient client()
    {
        MacAPIClient::Settings settings;
        settings.origin = service.origin();
        MacAPIClient::Hooks hooks;
        // The clock is read through this hook on each call, so changing clock between calls moves
        // the dates the client writes.
        hooks.now = [this] { return clock; };
        // A parent cookie is always on offer, so the tests can see that device calls leave it out.
        hooks.loadParentCookie = [] { return std::optional<std::string>("sid=parent"); };
        // Records any cookie the client tries to store; device calls must leave this empty.
        hooks.storeParentCookie = [this](const std::string& cookie) { captured.push_back(cookie); };
        // Logs each relayed call and returns the current relayReply and relayStatus, so relayed
        // calls never touch the fake service.
        hooks.guardRelay = [this](const std::string& method, const std::string& path,
                                  const std::optional<std::string>& body, const std::string&) {
            relayed.push_back({method, path, body.value_or("")});
            return APIAnswer{relayReply, HTTPResponse{relayStatus, {}, {}}};
        };
        return MacAPIClient(settings, hooks);
    }

    struct Relayed {
        std::string method, path, body;
    };

    FakeService service;
    // Starts 999 ms before the next whole second, so dates written in whole seconds show that the
    // fraction is cut off, not rounded up.
    Timestamp clock = almostNextSecond;
    std::vector<std::string> captured;
    std::vector<Relayed> relayed;
    std::string relayReply;
    int relayStatus = 200;
};

TEST_F(ChildEndpointsTest, EachCallSendsItsBodyWithTheDeviceTokenOnly)
{
    struct Case {
        const char* method;
        const char* path;
        FakeReply reply;
        std::function<void(const MacAPIClient&)> call;
        std::function<void(const Json&)> checkBody;
    };
    const Case cases[] = {
        {"POST", "/api/v1/device/requests", FakeReply::text("accepted"),
         [](const MacAPIClient& c) { c.sendRequest(token, std::string(ChildEndpoints::moreTimeRequest)); },
         [](const Json& body) {
             // One entry with exactly id, kind and createdAt. createdAt reads 12:00:00Z although
             // the clock stands at 12:00:00.999.
             ASSERT_EQ(body.size(), 1u);
             const Json& list = body.at("requests");
             ASSERT_EQ(list.size(), 1u);
             EXPECT_EQ(list[0].size(), 3u);
             EXPECT_TRUE(isLowerCaseUUID(list[0].at("id").get<std::string>()));
             EXPECT_EQ(list[0].at("kind"), "application");
             EXPECT_EQ(list[0].at("createdAt"), "2026-03-01T12:00:00Z");
         }},
        {"POST", "/api/v1/device/offline-missions", FakeReply::empty(201),
         [](const MacAPIClient& c) { c.logOfflineMission(token, "rower", 45); },
         [](const Json& body) {
             // Four keys only, and minutes must go out as a JSON integer, not a float.
             EXPECT_EQ(body.size(), 4u);
             EXPECT_TRUE(isLowerCaseUUID(body.at("id").get<std::string>()));
             EXPECT_EQ(body.at("activityKind"), "rower");
             EXPECT_EQ(body.at("minutes"), 45);
             EXPECT_TRUE(body.at("minutes").is_number_integer());
             EXPECT_EQ(body.at("completedAt"), "2026-03-01T12:00:00Z");
         }},
        {"GET", "/api/v1/device/offline-pride", FakeReply::json(prideRecord),
         [](const MacAPIClient& c) {
             // A GET carries no body, hence the null body check; a praise with no seenAt decodes
             // with it unset.
             const MacOfflinePride pride = c.fetchOfflinePride(token);
             EXPECT_EQ(pride.totalMinutes, 95);
             EXPECT_EQ(pride.level.nextAtMinutes, 180);
             ASSERT_EQ(pride.praises.size(), 1u);
             EXPECT_FALSE(pride.praises[0].seenAt);
         },
         nullptr},
        {"POST", "/api/v1/device/offline-praises/p1/ack", FakeReply::json(Json::array()),
         [](const MacAPIClient& c) { c.ackOfflinePraise(token, "p1"); },
         [](const Json& body) { EXPECT_EQ(body, Json::object()); }},
        {"POST", "/api/v1/device/location", FakeReply::json({{"ok", true}}),
         [](const MacAPIClient& c) { c.sendLocation(token, 52.2297, 21.0122, 3.2); },
         [](const Json& body) {
             // An accuracy of 3.2 goes out raised to 5.0, and the source is always checkin.
             EXPECT_EQ(body, (Json{{"lat", 52.2297}, {"lon", 21.0122}, {"accuracyMeters", 5.0}, {"source", "checkin"},
                                   {"capturedAt", "2026-03-01T12:00:00Z"}}));
         }},
    };
    const MacAPIClient api = client();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // Every reply sets a cookie, so the test can see whether the client would keep it.
        service.once(c.method, c.path, FakeReply(c.reply).withCookie("sid=device-side"));
        c.call(api);

        const auto sent = service.lastRequest();
        ASSERT_TRUE(sent);
        EXPECT_EQ(sent->method, c.method);
        EXPECT_EQ(sent->target, c.path);
        EXPECT_EQ(sent->header("Authorization"), "Bearer " + token);
        EXPECT_FALSE(sent->hasHeader("Cookie"));
        EXPECT_EQ(sent->header("Accept"), "application/json");
        // Calls with a body must declare UTF-8 JSON; the GET must send neither a body nor
        // Content-Type.
        if (c.checkBody) {
            EXPECT_EQ(sent->header("Content-Type"), "application/json; charset=utf-8");
            c.checkBody(sent->json());
        } else {
            EXPECT_EQ(sent->body, "");
            EXPECT_FALSE(sent->hasHeader("Content-Type"));
        }
    }
    // The ack body is checked as raw text too, so the bytes must be exactly {} and not merely
    // parse to an empty object.
    EXPECT_EQ(service.requests("POST", "/api/v1/device/offline-praises/p1/ack").at(0).body, "{}");
    // A device call never takes a parent cookie from its answer.
    EXPECT_TRUE(captured.empty());
    // No call here used the marker token, so nothing went to the guard.
    EXPECT_TRUE(relayed.empty());
}

TEST_F(ChildEndpointsTest, RequestsInOneSecondShareTheDateButNotTheId)
{
    const MacAPIClient api = client();
    service.on("POST", "/api/v1/device/requests", FakeReply::empty(204));
    api.sendRequest(token, std::string(ChildEndpoints::helpRequest));
    // Ten ms into the same second, so both dates print alike while each id must still be new.
    clock = timestampFromUnix(1772366400) + 10ms;
    api.sendRequest(token, std::string(ChildEndpoints::helpRequest));

    const auto sent = service.requests("POST", "/api/v1/device/requests");
    ASSERT_EQ(sent.size(), 2u);
    const Json first = sent[0].json().at("requests").at(0);
    const Json second = sent[1].json().at("requests").at(0);
    EXPECT_NE(first.at("id"), second.at("id"));
    EXPECT_EQ(first.at("createdAt"), second.at("createdAt"));
    EXPECT_EQ(first.at("kind"), "sos_help");
}

TEST_F(ChildEndpointsTest, TheRelayMarkerHandsEveryCallToTheGuard)
{
    const MacAPIClient api = client();
    // The guard answers every call with the pride text; the calls that return nothing still accept
    // it.
    relayReply = prideRecord.dump();
    api.sendRequest("via-root-guard", "application");
    api.logOfflineMission("via-root-guard", "czytanie", 20);
    EXPECT_EQ(api.fetchOfflinePride("via-root-guard").missionsCount, 4);
    api.ackOfflinePraise("via-root-guard", "p-77");
    api.sendLocation("via-root-guard", 50.06, 19.94, 65);

    // The marker token keeps all five calls off the network, and they reach the guard in call
    // order.
    EXPECT_EQ(service.requestCount(), 0u);
    ASSERT_EQ(relayed.size(), 5u);
    EXPECT_EQ(relayed[2].method, "GET");
    EXPECT_EQ(relayed[2].body, "");
    EXPECT_EQ(relayed[3].path, "/api/v1/device/offline-praises/p-77/ack");
    // 65 is above the floor, so it is relayed unchanged.
    EXPECT_EQ(Json::parse(relayed[4].body).at("accuracyMeters"), 65.0);

    // The service's refusal, carried back by the guard, fails the call.
    relayStatus = 401;
    // A refusal carried back by the guard is read like one from the service: its status becomes
    // the error code, and the nested code becomes serverErrorCode.
    relayReply = R"({"error":{"code":"device_revoked"}})";
    try {
        api.sendRequest("via-root-guard", "application");
        FAIL() << "expected the service's refusal";
    } catch (const MacError& e) {
        EXPECT_EQ(e.code(), 401);
        EXPECT_EQ(e.serverErrorCode(), "device_revoked");
    }
}

TEST_F(ChildEndpointsTest, LocationAccuracyHasAFloorAndCoordinatesMustBeNumbers)
{
    // Pairs of given and sent accuracy: 3.2, -1 and 0 are raised to 5, while 5 and 65 pass as
    // given.
    const std::pair<double, double> accuracies[] = {{3.2, 5}, {65, 65}, {-1, 5}, {5, 5}, {0, 5}};
    for (const auto& [given, sent] : accuracies)
        EXPECT_EQ(ChildEndpoints::reportedAccuracy(given), sent) << given;

    const MacAPIClient api = client();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // A NaN or infinite value fails in encoding with EncodeError before any request goes out,
    // which the zero request count confirms.
    EXPECT_THROW(api.sendLocation(token, nan, 21.0, 10), EncodeError);
    EXPECT_THROW(api.sendLocation(token, 52.0, inf, 10), EncodeError);
    EXPECT_THROW(api.sendLocation(token, 52.0, 21.0, nan), EncodeError);
    EXPECT_EQ(service.requestCount(), 0u);
}

TEST_F(ChildEndpointsTest, FailuresComeBackAsTheServiceSaidThem)
{
    const MacAPIClient api = client();
    // An answer nested under a pride key lacks the top-level fields, so decoding fails with
    // DecodeError.
    service.once("GET", "/api/v1/device/offline-pride", FakeReply::json(Json{{"pride", prideRecord}}));
    EXPECT_THROW(api.fetchOfflinePride(token), DecodeError);
    // The status and the service's own message come back unchanged in the MacError.
    service.once("POST", "/api/v1/device/offline-missions", FakeReply::error(429, "rate_limited", "Za często"));
    try {
        api.logOfflineMission(token, "rower", 30);
        FAIL() << "expected the service's refusal";
    } catch (const MacError& e) {
        EXPECT_EQ(e.code(), 429);
        EXPECT_EQ(e.localizedDescription(), "Za często");
    }
    // A praise id cannot reach another path.
    try {
        // Any MacError from the reply is ignored; only the path that was sent matters here.
        api.ackOfflinePraise(token, "../../device");
    } catch (const MacError&) {
    }
    // Both slashes in the id are percent-encoded, so the dots stay inside a single path segment.
    EXPECT_EQ(service.lastRequest()->target, "/api/v1/device/offline-praises/..%2F..%2Fdevice/ack");
}

} // namespace
