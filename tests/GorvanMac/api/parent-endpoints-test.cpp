/*
 * Tests the parent-facing calls of MacAPIClient against a FakeService. The fixture's client reads
 * and writes the parent cookie through hooks backed by a small jar, so a test can see what a
 * log-in stored and what later calls send. The tests check each call's method, path, body and
 * headers. They also check that a log-in keeps the cookie from any reply, that replies lacking the
 * expected record raise DecodeError, and that identifiers are escaped into a single path segment.
 * A last suite checks how platformVersion is cut to 32 characters.
 */
#include "api/parent-endpoints.h"

#include <functional>

#include <gtest/gtest.h>

#include "api/api-client.h"
#include "api/device-endpoints.h"
#include "support/fake-service.h"

using namespace gorvan;
using gorvan::testing::FakeReply;
using gorvan::testing::FakeService;
using gorvan::testing::RecordedRequest;

namespace {

const Json meRecord = Json::parse(R"({"guardian": {"id": "g1", "email": "rodzic@example.pl"}, "familyId": "f1"})");
const Json childRecord = Json::parse(R"({
  "id": "c1", "label": "Ola",
  "devices": [{"id": "d1", "childId": "c1", "name": "MacBook Oli", "policyVersion": 3, "appliedVersion": 2,
               "authorizationStatus": "approved", "syncState": "pending"}]
})");
const Json policyRecord = Json::parse(R"({
  "schemaVersion": 1, "version": 12, "updatedAt": "2026-03-01T10:00:00Z",
  "groups": [], "schedules": [],
  "web": {"filter": "auto", "blockedDomains": [], "allowedDomains": []},
  "lockNow": {"active": true},
  "baseline": {"requireAutomaticDateAndTime": true, "lockAccounts": false, "lockPasscode": false, "denyAppRemoval": false}
})");
const Json alertRecord = Json::parse(R"({
  "id": "a1", "childLabel": "Ola", "deviceName": "MacBook Oli", "kind": "blocked", "severity": "info",
  "title": "Zablokowano", "message": "Strona zablokowana", "createdAt": "2026-03-01T10:00:00Z"
})");

// The parent cookie as the app's secret store keeps it.
struct CookieJar {
    // Empty until a test sets it or a reply's cookie is stored.
    std::optional<std::string> stored;
};

class ParentEndpointsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { initializeHTTPTransport(); }

    MacAPIClient client() const
    {
        MacAPIClient::Settings settings;
        settings.origin = service.origin();
        MacAPIClient::Hooks hooks;
        // The hooks read and write the jar, which is how the client's cookie handling becomes
        // visible to the tests.
        hooks.loadParentCookie = [this] { return jar.stored; };
        hooks.storeParentCookie = [this](const std::string& cookie) { jar.stored = cookie; };
        return MacAPIClient(settings, hooks);
    }

    FakeService service;
    // Mutable because client() is const while its store hook writes to the jar.
    mutable CookieJar jar;
};

TEST_F(ParentEndpointsTest, EachCallSendsItsMethodPathBodyAndTheParentCookie)
{
    struct Case {
        const char* method;
        const char* path;
        std::optional<Json> body; // absent: no body at all
        FakeReply reply;
        std::function<void(const MacAPIClient&)> call;
    };
    // Every call carries Accept, Origin and the parent cookie, and never Authorization. A body
    // goes out as JSON, with a UTF-8 charset in Content-Type. A call without a body sends neither
    // a body nor Content-Type.
    const Case cases[] = {
        {"POST", "/api/v1/auth/login", Json{{"email", "rodzic@example.pl"}, {"password", "tajne hasło"}},
         FakeReply::json(meRecord),
         [](const MacAPIClient& c) { EXPECT_EQ(c.login("rodzic@example.pl", "tajne hasło").familyId, "f1"); }},
        {"POST", "/api/v1/auth/register", Json{{"email", "nowy@example.pl"}, {"password", "0123456789"}},
         FakeReply::json(meRecord, 201),
         [](const MacAPIClient& c) {
             // Registration accepts a 201 and reads the same record as me.
             EXPECT_EQ(c.registerAccount("nowy@example.pl", "0123456789").guardian.email, "rodzic@example.pl");
         }},
        {"GET", "/api/v1/me", std::nullopt, FakeReply::json(meRecord),
         [](const MacAPIClient& c) { EXPECT_EQ(c.me().guardian.id, "g1"); }},
        {"GET", "/api/v1/children", std::nullopt, FakeReply::json({{"children", {childRecord, childRecord}}}),
         [](const MacAPIClient& c) {
             const auto children = c.listChildren();
             ASSERT_EQ(children.size(), 2u);
             EXPECT_EQ(children[0].devices.at(0).appliedVersion, 2);
         }},
        {"POST", "/api/v1/children", Json{{"label", "Ola"}}, FakeReply::json({{"child", childRecord}}),
         [](const MacAPIClient& c) { EXPECT_EQ(c.createChild("Ola").id, "c1"); }},
        {"POST", "/api/v1/children/c1/pairing-codes", Json::object(),
         FakeReply::json({{"code", "K7P2QX"}, {"expiresAt", "2026-03-01T10:15:00Z"}}),
         [](const MacAPIClient& c) {
             // The expiry text is read to the same instant as the Unix time given here.
             EXPECT_EQ(c.createPairingCode("c1"), (MacPairingCode{"K7P2QX", timestampFromUnix(1772360100)}));
         }},
        {"POST", "/api/v1/devices/d1/lock-now", Json{{"active", false}}, FakeReply::json({{"policy", policyRecord}}),
         [](const MacAPIClient& c) { EXPECT_TRUE(c.lockNow("d1", false).lockNow.active); }},
        {"POST", "/api/v1/devices/d1/unlock-temporary", Json{{"durationMinutes", 30}}, FakeReply::empty(204),
         [](const MacAPIClient& c) { c.unlockTemporary("d1", 30); }},
        {"POST", "/api/v1/devices/d1/offline-praise", Json{{"message", "Brawo!"}, {"ritualIdea", "Wspólny spacer"}},
         FakeReply::json({{"ok", true}}),
         [](const MacAPIClient& c) { c.sendOfflinePraise("d1", "Brawo!", "Wspólny spacer"); }},
        {"POST", "/api/v1/devices/d1/remote-unpair", Json::object(), FakeReply::text("unpaired, not JSON"),
         [](const MacAPIClient& c) { c.remoteUnpair("d1"); }},
        {"PUT", "/api/v1/devices/d1/age-profile", Json{{"ageYears", 9}},
         FakeReply::json({{"ageProfile", {{"ageYears", 9}, {"bracketId", "7-9"}, {"updatedAt", "2026-03-01T10:00:00Z"}}}}),
         [](const MacAPIClient& c) { EXPECT_EQ(c.setAgeProfile("d1", 9).bracketId, "7-9"); }},
        {"GET", "/api/v1/alerts", std::nullopt, FakeReply::json({{"alerts", {alertRecord}}}),
         [](const MacAPIClient& c) {
             const auto alerts = c.listAlerts();
             ASSERT_EQ(alerts.size(), 1u);
             // An alert without readAt reads it as empty.
             EXPECT_FALSE(alerts[0].readAt);
         }},
        {"POST", "/api/v1/pairing/claim",
         Json{{"code", " k7p2qx "}, {"deviceName", "MacBook Oli"}, {"appVersion", "1.0.18"},
              {"platformVersion", DeviceEndpoints::platformVersion()}},
         FakeReply::json({{"deviceId", "d9"}, {"deviceToken", "tok-9"}, {"childLabel", "Ola"}}),
         [](const MacAPIClient& c) {
             const auto claim = c.claimPairing(" k7p2qx ", "MacBook Oli");
             EXPECT_EQ(claim.deviceId, "d9");
             EXPECT_EQ(claim.deviceToken, "tok-9");
         }},
    };
    jar.stored = "sid=parent";
    const MacAPIClient api = client();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.method) + " " + c.path);
        service.once(c.method, c.path, c.reply);
        c.call(api);

        const auto sent = service.lastRequest();
        ASSERT_TRUE(sent);
        EXPECT_EQ(sent->method, c.method);
        EXPECT_EQ(sent->target, c.path);
        EXPECT_EQ(sent->header("Accept"), "application/json");
        EXPECT_EQ(sent->header("Origin"), service.origin());
        EXPECT_EQ(sent->header("Cookie"), "sid=parent");
        EXPECT_FALSE(sent->hasHeader("Authorization"));
        if (c.body) {
            EXPECT_EQ(sent->json(), *c.body);
            EXPECT_EQ(sent->header("Content-Type"), "application/json; charset=utf-8");
        } else {
            EXPECT_EQ(sent->body, "");
            EXPECT_FALSE(sent->hasHeader("Content-Type"));
        }
    }
    // Exactly one request per case.
    EXPECT_EQ(service.requestCount(), std::size(cases));
    // The empty objects go out as exactly "{}".
    EXPECT_EQ(service.requests("POST", "/api/v1/devices/d1/remote-unpair").at(0).body, "{}");
    EXPECT_EQ(service.requests("POST", "/api/v1/children/c1/pairing-codes").at(0).body, "{}");
}

TEST_F(ParentEndpointsTest, ASessionBeginsWithTheCookieOfALogInEvenARefusedOne)
{
    const MacAPIClient api = client();

    // Refused, yet the cookie that came with the refusal is kept.
    service.once("POST", "/api/v1/auth/login",
                 FakeReply::error(401, "bad_credentials", "Zły e-mail lub hasło").withCookie("sid=refused; Path=/"));
    // The refusal is thrown with the service's message as its description. Its cookie is still
    // stored, with the attributes after the semicolon removed.
    try {
        api.login("rodzic@example.pl", "złe");
        FAIL() << "expected the service's refusal";
    } catch (const MacError& e) {
        EXPECT_EQ(e.code(), 401);
        EXPECT_EQ(e.localizedDescription(), "Zły e-mail lub hasło");
    }
    EXPECT_EQ(jar.stored, "sid=refused");

    // The next log-in carries the older cookie and replaces it.
    service.once("POST", "/api/v1/auth/login", FakeReply::json(meRecord).withCookie("sid=s3ss10n; Path=/; HttpOnly; Secure"));
    // The new cookie arrives with Path, HttpOnly and Secure, which are removed the same way.
    api.login("rodzic@example.pl", "dobre hasło");
    EXPECT_EQ(service.lastRequest()->header("Cookie"), "sid=refused");
    EXPECT_EQ(jar.stored, "sid=s3ss10n");

    service.once("GET", "/api/v1/me", FakeReply::json(meRecord));
    api.me();
    EXPECT_EQ(service.lastRequest()->header("Cookie"), "sid=s3ss10n");

    // The screens' log-out goes straight through the core.
    service.once("POST", std::string(ParentEndpoints::logoutPath), FakeReply::empty(204));
    // A call made without a body sends no Content-Type.
    api.call("POST", ParentEndpoints::logoutPath);
    EXPECT_EQ(service.lastRequest()->header("Cookie"), "sid=s3ss10n");
    EXPECT_FALSE(service.lastRequest()->hasHeader("Content-Type"));
}

TEST_F(ParentEndpointsTest, AnswersThatAreNotTheNamedRecordAreRefused)
{
    const MacAPIClient api = client();
    struct Case {
        const char* name;
        const char* method;
        const char* path;
        Json answer;
        std::function<void(const MacAPIClient&)> call;
    };
    // Each answer lacks or misshapes the record its call names: the wrapping member, a policy
    // object, a device's policyVersion, an expiry without milliseconds, or the claim's
    // deviceToken.
    const Case cases[] = {
        {"bare list for children", "GET", "/api/v1/children", Json::array({childRecord}),
         [](const MacAPIClient& c) { c.listChildren(); }},
        {"wrong member for alerts", "GET", "/api/v1/alerts", Json{{"children", Json::array()}},
         [](const MacAPIClient& c) { c.listAlerts(); }},
        {"bare child", "POST", "/api/v1/children", childRecord, [](const MacAPIClient& c) { c.createChild("Ola"); }},
        {"policy that is not one", "POST", "/api/v1/devices/d1/lock-now", Json{{"policy", Json::array()}},
         [](const MacAPIClient& c) { c.lockNow("d1", true); }},
        {"device without policyVersion", "GET", "/api/v1/children",
         Json{{"children", {Json{{"id", "c1"}, {"label", "Ola"},
                                 {"devices", {Json{{"id", "d1"}, {"childId", "c1"}, {"name", "Mac"},
                                                   {"appliedVersion", 1}, {"authorizationStatus", "approved"},
                                                   {"syncState", "ok"}}}}}}}},
         [](const MacAPIClient& c) { c.listChildren(); }},
        {"code expiry with milliseconds", "POST", "/api/v1/children/c1/pairing-codes",
         Json{{"code", "K7"}, {"expiresAt", "2026-03-01T10:15:00.000Z"}},
         [](const MacAPIClient& c) { c.createPairingCode("c1"); }},
        {"claim without token", "POST", "/api/v1/pairing/claim", Json{{"deviceId", "d1"}, {"childLabel", "Ola"}},
         [](const MacAPIClient& c) { c.claimPairing("K7", "Mac"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        service.once(c.method, c.path, FakeReply::json(c.answer));
        EXPECT_THROW(c.call(api), DecodeError);
    }
}

TEST_F(ParentEndpointsTest, IdentifiersStayOneEscapedPathSegment)
{
    const MacAPIClient api = client();
    // Letters, digits and - _ . ~ stay as they are. A segment made only of dots is fully encoded,
    // so it cannot act as . or ... Slash, ?, =, #, % and space are encoded, and other letters go
    // out as their UTF-8 bytes, percent-encoded.
    const std::pair<std::string, std::string> cases[] = {
        {"d1", "d1"},
        {"A-z_0.9~", "A-z_0.9~"},
        {"../children", "..%2Fchildren"},
        {"..", "%2E%2E"},
        {".", "%2E"},
        {"d1/remote-unpair", "d1%2Fremote-unpair"},
        {"d1?x=1#f", "d1%3Fx%3D1%23f"},
        {"100%", "100%25"},
        {"Óla ą", "%C3%93la%20%C4%85"},
    };
    for (const auto& [id, segment] : cases) {
        SCOPED_TRACE(id);
        // The catch allows only the fake's 404; the sent target is what each case checks.
        try {
            api.remoteUnpair(id);
        } catch (const MacError& e) {
            EXPECT_EQ(e.code(), 404); // the fake service knows no such device
        }
        EXPECT_EQ(service.lastRequest()->target, "/api/v1/devices/" + segment + "/remote-unpair");
    }
    EXPECT_EQ(service.requestCount(), std::size(cases));

    // An empty identifier forms no address: nothing leaves.
    for (const auto& call : std::vector<std::function<void()>>{[&] { api.lockNow("", true); },
                                                               [&] { api.createPairingCode(""); }}) {
        try {
            call();
            ADD_FAILURE() << "expected -1";
        } catch (const MacError& e) {
            EXPECT_EQ(e.code(), -1);
        }
    }
    EXPECT_EQ(service.requestCount(), std::size(cases));
}

// Joins the given number of copies of text.
std::string repeated(std::string_view text, int times)
{
    std::string out;
    for (int i = 0; i < times; ++i)
        out += text;
    return out;
}

TEST(PlatformVersion, IsCutToThirtyTwoCharactersNeverInsideOne)
{
    const std::pair<std::string, std::string> cases[] = {
        {"Version 14.2 (Build 23C64)", "macOS Version 14.2 (Build 23C64)"}, // 26 characters: whole
        {"Version 14.2.1 (Build 23C71)", "macOS Version 14.2.1 (Build 23C7"},
        {"", "macOS "},
        // Two-byte letters: more than 32 bytes, cut after 26 letters.
        {repeated("ą", 30), "macOS " + repeated("ą", 26)},
        {repeated("ą", 26), "macOS " + repeated("ą", 26)},
        // A letter with a combining mark counts once and is never split.
        {repeated("a", 25) + "e\xCC\x81" + "xyz", "macOS " + repeated("a", 25) + "e\xCC\x81"},
    };
    // The limit counts characters, not bytes, over the text including its six-character macOS
    // prefix, which leaves 26 characters for the system string. For example, 26 two-byte letters
    // make 52 bytes (58 with the prefix) and still fit whole.
    for (const auto& [system, expected] : cases)
        EXPECT_EQ(DeviceEndpoints::platformVersion(system), expected) << system;
    // The form without an argument also begins with the prefix.
    EXPECT_TRUE(DeviceEndpoints::platformVersion().starts_with("macOS "));
}

} // namespace
