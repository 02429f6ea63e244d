/*
 * Tests the request core of MacAPIClient against FakeService, a local HTTP server built fresh for
 * each test. The tests cover which credentials and JSON headers a call carries, hand-off to a
 * guard relay, and refusal of bad addresses and header-breaking tokens. They also cover cookie
 * capture, how statuses and server error bodies become MacError, and how transfer failures become
 * TransportError with fixed texts. The idle and size limits, connection reuse and header lookup
 * come last. CookieJar with hooksFor stands in for the app's cookie storage.
 */
#include "api/api-client.h"

#include <gtest/gtest.h>

#include <curl/curl.h>

#include "support/fake-service.h"

using namespace gorvan;
using gorvan::testing::FakeReply;
using gorvan::testing::FakeService;
using namespace std::chrono_literals;

namespace {

// The parent cookie as the app's secret store would keep it.
struct CookieJar {
    std::optional<std::string> stored;
    // Counts stores, so a test can show that no call rewrote the cookie.
    int writes = 0;
};

// Both hooks capture the jar by reference, so it must outlive any client built with them.
MacAPIClient::Hooks hooksFor(CookieJar& jar)
{
    MacAPIClient::Hooks hooks;
    hooks.loadParentCookie = [&jar] { return jar.stored; };
    hooks.storeParentCookie = [&jar](const std::string& cookie) {
        jar.stored = cookie;
        ++jar.writes;
    };
    return hooks;
}

class RequestCoreTest : public ::testing::Test {
protected:
    // Sets up the transfer library once for the suite, before any client exists.
    static void SetUpTestSuite() { initializeHTTPTransport(); }

    // Every setting keeps its default except the origin, which points at this test's fake service.
    MacAPIClient::Settings settings() const
    {
        MacAPIClient::Settings settings;
        settings.origin = service.origin();
        return settings;
    }

    FakeService service;
    CookieJar jar;
};

// A bearer call sends "Bearer " and the token and never the stored cookie; an empty token leaves
// just "Bearer". Without a bearer, the stored cookie is sent only when it is valid UTF-8.
// Content-Type goes with a body whatever the method, and an absent body is sent empty.
TEST_F(RequestCoreTest, SendsCredentialsAndJSONHeadersByKindOfCall)
{
    struct Case {
        const char* name;
        const char* method;
        std::optional<std::string> body;
        std::optional<std::string> bearer;
        std::optional<std::string> storedCookie;
        std::optional<std::string> authorization;
        std::optional<std::string> cookie;
        bool contentType;
    };
    const std::string notUTF8 = "sid=\xff\xfe";
    const Case cases[] = {
        {"token with body", "POST", R"({"kind":"x"})", "tok-1", "sid=abc", "Bearer tok-1", std::nullopt, true},
        {"token without body", "GET", std::nullopt, "tok-1", std::nullopt, "Bearer tok-1", std::nullopt, false},
        {"empty token", "GET", std::nullopt, "", "sid=abc", "Bearer", std::nullopt, false},
        {"no bearer, cookie stored", "POST", "{}", std::nullopt, "sid=abc", std::nullopt, "sid=abc", true},
        {"no bearer, no cookie", "GET", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, false},
        {"no bearer, cookie not UTF-8", "GET", std::nullopt, std::nullopt, notUTF8, std::nullopt, std::nullopt, false},
        {"post without body", "POST", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, false},
        {"put with body", "PUT", "[]", "tok-2", std::nullopt, "Bearer tok-2", std::nullopt, true},
    };
    service.on("GET", "/api/v1/probe", FakeReply::json({{"ok", true}}));
    service.on("POST", "/api/v1/probe", FakeReply::json({{"ok", true}}));
    service.on("PUT", "/api/v1/probe", FakeReply::json({{"ok", true}}));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        jar.stored = c.storedCookie;
        service.clearRequests();
        // A fresh client per row, so no row inherits state from the one before.
        MacAPIClient client(settings(), hooksFor(jar));

        const APIAnswer answer = client.request(c.method, "/api/v1/probe", c.body, c.bearer);

        EXPECT_EQ(answer.response.statusCode, 200);
        EXPECT_EQ(answer.response.url, service.origin() + "/api/v1/probe");
        EXPECT_EQ(answer.body, R"({"ok":true})");
        const auto sent = service.lastRequest();
        ASSERT_TRUE(sent);
        EXPECT_EQ(sent->method, c.method);
        EXPECT_EQ(sent->header("Accept"), "application/json");
        EXPECT_EQ(sent->header("Origin"), service.origin());
        EXPECT_EQ(sent->header("Authorization"), c.authorization);
        EXPECT_EQ(sent->header("Cookie"), c.cookie);
        EXPECT_EQ(sent->header("Content-Type"),
                  c.contentType ? std::optional<std::string>("application/json; charset=utf-8") : std::nullopt);
        EXPECT_EQ(sent->body, c.body.value_or(""));
    }
}

// The exact marker "via-root-guard" routes the call to guardRelay with the full URL, and the
// service receives nothing. The answer keeps the relay's status and body, takes the relayed URL
// and drops the relay's header fields.
TEST_F(RequestCoreTest, RelayMarkerHandsTheCallToTheGuardAndSendsNothing)
{
    struct Relayed {
        std::string method, path, url;
        std::optional<std::string> body;
    };
    std::vector<Relayed> relayed;
    jar.stored = "sid=abc";
    MacAPIClient::Hooks hooks = hooksFor(jar);
    hooks.guardRelay = [&](const std::string& method, const std::string& path, const std::optional<std::string>& body,
                           const std::string& url) {
        relayed.push_back({method, path, url, body});
        return APIAnswer{R"({"version":7})", HTTPResponse{404, "elsewhere", {{"Set-Cookie", "sid=x"}}}};
    };
    MacAPIClient client(settings(), hooks);

    const APIAnswer answer = client.request("POST", "/api/v1/device/requests", R"({"a":1})", "via-root-guard");

    ASSERT_EQ(relayed.size(), 1u);
    EXPECT_EQ(relayed[0].method, "POST");
    EXPECT_EQ(relayed[0].path, "/api/v1/device/requests");
    EXPECT_EQ(relayed[0].url, service.origin() + "/api/v1/device/requests");
    EXPECT_EQ(relayed[0].body, R"({"a":1})");
    EXPECT_EQ(answer, (APIAnswer{R"({"version":7})", HTTPResponse{404, relayed[0].url, {}}}));
    EXPECT_EQ(service.requestCount(), 0u);

    // The marker is compared exactly: any other text is an ordinary token.
    client.request("GET", "/api/v1/device/policy", std::nullopt, "Via-Root-Guard");
    EXPECT_EQ(relayed.size(), 1u);
    EXPECT_EQ(service.lastRequest()->header("Authorization"), "Bearer Via-Root-Guard");
}

// With the marker but no guardRelay hook, the call fails with MacError code -20.
TEST_F(RequestCoreTest, RelayedCallWithoutAGuardFailsAsGuardNotAnswering)
{
    MacAPIClient client(settings());
    try {
        client.request("GET", "/api/v1/device/policy", std::nullopt, "via-root-guard");
        FAIL() << "expected an error";
    } catch (const MacError& e) {
        EXPECT_EQ(e.code(), -20);
        EXPECT_EQ(e.localizedDescription(), "Usługa ochrony YoPimo nie odpowiada.");
    }
}

// Each bad origin (a space in the host, no scheme, empty, a non-HTTP scheme) fails with code -1
// for every kind of bearer, the relay marker included, and the relay hook is never reached.
TEST_F(RequestCoreTest, AnAddressThatIsNotAURLFailsBeforeAnythingIsSentOrRelayed)
{
    bool relayed = false;
    MacAPIClient::Hooks hooks;
    hooks.guardRelay = [&](auto&&...) {
        relayed = true;
        return APIAnswer{};
    };
    const std::string origins[] = {"http://exa mple.pl", "not a url", "", "ftp://127.0.0.1"};
    for (const auto& origin : origins) {
        SCOPED_TRACE(origin);
        MacAPIClient::Settings bad;
        bad.origin = origin;
        MacAPIClient client(bad, hooks);
        for (const std::optional<std::string>& bearer : {std::optional<std::string>("via-root-guard"),
                                                         std::optional<std::string>("tok"),
                                                         std::optional<std::string>()}) {
            try {
                client.request("GET", "/api/v1/me", std::nullopt, bearer);
                ADD_FAILURE() << "expected -1";
            } catch (const MacError& e) {
                EXPECT_EQ(e.code(), -1);
                EXPECT_EQ(e.localizedDescription(), "Nieprawidłowy adres API");
            }
        }
    }
    // A path that would run on from the host name never leaves either.
    MacAPIClient client(settings(), hooks);
    EXPECT_THROW(client.request("GET", ".evil.example/api/v1/me", std::nullopt, "tok"), MacError);
    EXPECT_FALSE(relayed);
    EXPECT_EQ(service.requestCount(), 0u);
}

// The first non-empty piece between semicolons is kept exactly, leading space included. It needs
// an "=" followed by a non-empty value, and any later "=" signs stay in the value.
TEST(CookieCapture, KeepsTheFirstNonEmptyPieceWhenItIsANameAndValue)
{
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {"sid=abc; Path=/; HttpOnly; Secure", "sid=abc"},
        {";; sid=abc; Path=/", " sid=abc"},
        {"sid=a=b", "sid=a=b"},
        {"sid=", std::nullopt},
        {"sid=; Path=/", std::nullopt},
        {"justaname; Path=/", std::nullopt},
        {"", std::nullopt},
        {";;;", std::nullopt},
    };
    for (const auto& [header, expected] : cases)
        EXPECT_EQ(MacAPIClient::cookieToStore(header), expected) << header;
}

// The cookie is taken from an error answer as well, while a bearer call ignores Set-Cookie. An
// unusable cookie changes nothing: writes stays at 1, so the stored cookie is never rewritten, and
// the last call still sends the first cookie.
TEST_F(RequestCoreTest, CapturesTheCookieOnCallsWithoutBearerOnlyAndAlsoFromErrors)
{
    MacAPIClient client(settings(), hooksFor(jar));
    service.once("POST", "/api/v1/auth/login",
                 FakeReply::error(401, "bad_credentials", "Zły e-mail lub hasło").withCookie("sid=first; Path=/; HttpOnly"));
    try {
        client.call("POST", "/api/v1/auth/login", R"({"email":"a@b.pl"})");
        FAIL() << "expected the server error";
    } catch (const MacError& e) {
        EXPECT_EQ(e.code(), 401);
        EXPECT_EQ(e.localizedDescription(), "Zły e-mail lub hasło");
        EXPECT_EQ(e.serverErrorCode(), "bad_credentials");
    }
    EXPECT_EQ(jar.stored, "sid=first");

    // A bearer call never takes a cookie, whatever the answer carries.
    service.once("GET", "/api/v1/device/policy", FakeReply::json(Json::object()).withCookie("sid=intruder"));
    client.call("GET", "/api/v1/device/policy", std::nullopt, "tok");
    EXPECT_EQ(jar.stored, "sid=first");

    // An unusable cookie leaves the stored one in place.
    service.once("GET", "/api/v1/me", FakeReply::json(Json::object()).withCookie("sid=; Path=/"));
    client.call("GET", "/api/v1/me");
    EXPECT_EQ(jar.stored, "sid=first");
    EXPECT_EQ(jar.writes, 1);
    EXPECT_EQ(service.lastRequest()->header("Cookie"), "sid=first");
}

// acceptAnswer alone turns a status outside 200 to 299 into a MacError carrying that status; 199
// and 300 sit just outside the range.
TEST_F(RequestCoreTest, OnlyStatusesFrom200To299AreSuccess)
{
    MacAPIClient client(settings());
    for (const int status : {199, 200, 204, 299, 300, 404, 500}) {
        SCOPED_TRACE(status);
        const APIAnswer answer{"x", HTTPResponse{status, service.origin() + "/api/v1/me", {}}};
        if (status >= 200 && status <= 299) {
            EXPECT_NO_THROW(client.acceptAnswer(answer, std::nullopt));
        } else {
            try {
                client.acceptAnswer(answer, std::nullopt);
                ADD_FAILURE() << "expected a server error";
            } catch (const MacError& e) {
                EXPECT_EQ(e.code(), status);
            }
        }
    }
    // The core itself never judges the status, and never follows a redirect:
    // a bearer token must not travel on to wherever the answer points.
    service.once("GET", "/api/v1/me", FakeReply::serverFailure(503));
    EXPECT_EQ(client.request("GET", "/api/v1/me").response.statusCode, 503);
    service.once("GET", "/api/v1/me", FakeReply::empty(302).withHeader("Location", service.origin() + "/api/v1/elsewhere"));
    EXPECT_EQ(client.request("GET", "/api/v1/me", std::nullopt, "tok").response.statusCode, 302);
    // Nothing reached the Location path, so the 302 came back as it was.
    EXPECT_TRUE(service.requests("GET", "/api/v1/elsewhere").empty());
}

// The error value must be an object. Its message must be a string, with null counting as absent,
// and its code must be a string. A message of any other type, or a code that is not a string,
// drops both, leaving the generic status text and no code. A missing message alone keeps the code.
TEST(ServerError, ReadsOnlyAWellFormedEnvelope)
{
    struct Case {
        int status;
        std::string body;
        std::string message;
        std::optional<std::string> code;
    };
    const Case cases[] = {
        {401, R"({"error":{"code":"device_revoked"}})", "Błąd serwera (401)", "device_revoked"},
        {400, R"({"error":{"message":"Zły kod","code":"bad_code"}})", "Zły kod", "bad_code"},
        {400, R"({"error":{"message":"Zły kod"}})", "Zły kod", std::nullopt},
        {500, "", "Błąd serwera (500)", std::nullopt},
        {500, "<html>oops</html>", "Błąd serwera (500)", std::nullopt},
        {500, "{}", "Błąd serwera (500)", std::nullopt},
        {500, R"({"error":null})", "Błąd serwera (500)", std::nullopt},
        {403, R"({"error":{"message":12,"code":"nope"}})", "Błąd serwera (403)", std::nullopt},
        {422, R"({"error":{"message":"M","code":7}})", "Błąd serwera (422)", std::nullopt},
        {422, R"({"error":{"message":null,"code":"x"}})", "Błąd serwera (422)", "x"},
        {409, R"({"error":"conflict"})", "Błąd serwera (409)", std::nullopt},
        {502, R"(["error"])", "Błąd serwera (502)", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        const MacError e = serverError(c.status, c.body);
        EXPECT_EQ(e.code(), c.status);
        EXPECT_EQ(MacError::domain, "GorvanMac");
        EXPECT_EQ(e.localizedDescription(), c.message);
        EXPECT_EQ(e.serverErrorCode(), c.code);
    }
}

TEST_F(RequestCoreTest, TransportFailuresKeepTheirOwnTypeAndNameNoCredential)
{
    // The service is destroyed at the end of this block, so its origin names a port with no
    // listener.
    MacAPIClient::Settings closed;
    {
        FakeService gone;
        closed.origin = gone.origin();
    }
    MacAPIClient client(closed);
    try {
        client.request("GET", "/api/v1/device/policy", std::nullopt, "secret-token-123");
        FAIL() << "expected a transport error";
    } catch (const TransportError& e) {
        EXPECT_EQ(e.kind(), TransportError::Kind::cannotConnect);
        EXPECT_STREQ(e.what(), transportFailure(CURLE_COULDNT_CONNECT).what());
        // The error text is the fixed mapping for the code and carries nothing from the request,
        // not even the token.
        EXPECT_EQ(std::string(e.what()).find("secret-token-123"), std::string::npos);
    }

    // A secure connection to a server that speaks plain HTTP fails as such.
    MacAPIClient::Settings secure;
    // Same host and port as the plain fake service, but with the https scheme.
    secure.origin = "https://" + service.origin().substr(std::string("http://").size());
    try {
        MacAPIClient(secure).request("GET", "/api/v1/me");
        FAIL() << "expected a transport error";
    } catch (const TransportError& e) {
        EXPECT_EQ(e.kind(), TransportError::Kind::tls);
        EXPECT_STREQ(e.what(), transportFailure(CURLE_SSL_CONNECT_ERROR).what());
    }

    // A token that could end its header line is refused before anything is sent.
    MacAPIClient local(settings());
    // CR and LF inside the token are refused as a TransportError, and the request count shows
    // nothing went out.
    EXPECT_THROW(local.request("GET", "/api/v1/device/policy", std::nullopt, "tok\r\nX-Evil: 1"), TransportError);
    EXPECT_EQ(service.requestCount(), 0u);
}

// Each libcurl code maps to a kind and a fixed sentence. Connect and time-out failures share the
// retry ending, and TLS failures have their own. For these codes, libcurl's own message does not
// appear in the text.
TEST(TransportFailure, IsToldInOurOwnWordsNeverTheTransferLibrarys)
{
    const std::string retry = " Sprawdź połączenie z internetem i spróbuj ponownie.";
    struct Case {
        CURLcode code;
        TransportError::Kind kind;
        std::string text;
    };
    const Case cases[] = {
        {CURLE_COULDNT_CONNECT, TransportError::Kind::cannotConnect, "Nie udało się połączyć z serwerem." + retry},
        {CURLE_COULDNT_RESOLVE_HOST, TransportError::Kind::cannotConnect, "Nie udało się odnaleźć serwera." + retry},
        {CURLE_OPERATION_TIMEDOUT, TransportError::Kind::timedOut, "Serwer nie odpowiedział na czas." + retry},
        {CURLE_SSL_CONNECT_ERROR, TransportError::Kind::tls,
            "Nie udało się nawiązać bezpiecznego połączenia z serwerem. Spróbuj ponownie za chwilę."},
        {CURLE_PEER_FAILED_VERIFICATION, TransportError::Kind::tls,
            "Nie udało się nawiązać bezpiecznego połączenia z serwerem. Spróbuj ponownie za chwilę."},
        {CURLE_RECV_ERROR, TransportError::Kind::other, "Połączenie z serwerem nie powiodło się. Spróbuj ponownie."},
        {CURLE_GOT_NOTHING, TransportError::Kind::other, "Połączenie z serwerem nie powiodło się. Spróbuj ponownie."},
    };
    for (const Case& c : cases) {
        // libcurl's message only labels the trace here.
        SCOPED_TRACE(curl_easy_strerror(c.code));
        const TransportError failure = transportFailure(c.code);
        EXPECT_EQ(failure.kind(), c.kind);
        EXPECT_EQ(failure.what(), c.text);
        EXPECT_EQ(std::string(failure.what()).find(curl_easy_strerror(c.code)), std::string::npos);
    }
}

TEST_F(RequestCoreTest, TheIdleLimitEndsASilentAnswerButNotASlowSteadyOne)
{
    MacAPIClient::Settings quick = settings();
    quick.session.idle = 400ms;
    MacAPIClient client(quick);

    service.once("GET", "/api/v1/me", FakeReply::json({{"ok", true}}).after(3s));
    const auto start = std::chrono::steady_clock::now();
    try {
        client.request("GET", "/api/v1/me");
        FAIL() << "expected a time-out";
    } catch (const TransportError& e) {
        EXPECT_TRUE(e.timedOut());
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2500ms);

    // Eight pieces 150 ms apart take longer than the idle limit in all.
    service.once("GET", "/api/v1/me", FakeReply::text("12345678").trickled(150ms));
    EXPECT_EQ(client.request("GET", "/api/v1/me").body, "12345678");
}

TEST_F(RequestCoreTest, RefusesAnAnswerLargerThanTheSessionAccepts)
{
    MacAPIClient::Settings small = settings();
    // 1 << 20 is 1048576 bytes; one byte more is refused as tooLarge, while exactly that many is
    // accepted.
    small.session.maxBodyBytes = 1 << 20;
    MacAPIClient client(small);
    service.once("GET", "/api/v1/device/rules", FakeReply::oversized((1 << 20) + 1));
    try {
        client.request("GET", "/api/v1/device/rules");
        FAIL() << "expected a refusal";
    } catch (const TransportError& e) {
        EXPECT_EQ(e.kind(), TransportError::Kind::tooLarge);
    }
    service.once("GET", "/api/v1/device/rules", FakeReply::oversized(1 << 20));
    EXPECT_EQ(client.request("GET", "/api/v1/device/rules").body.size(), 1u << 20);
}

// The fake service records the client's port; an unchanged port across three calls means one
// connection was kept and reused.
TEST_F(RequestCoreTest, ReusesTheConnectionAcrossCalls)
{
    MacAPIClient client(settings());
    service.on("GET", "/api/v1/me", FakeReply::json(Json::object()));
    for (int i = 0; i < 3; ++i)
        client.request("GET", "/api/v1/me", std::nullopt, "tok");
    const auto sent = service.requests("GET", "/api/v1/me");
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[1].remotePort, sent[0].remotePort);
    EXPECT_EQ(sent[2].remotePort, sent[0].remotePort);
}

TEST_F(RequestCoreTest, ReturnsTheAnswersHeaderFields)
{
    MacAPIClient client(settings());
    service.once("POST", "/api/v1/device/status",
                 FakeReply::json(Json::object()).withDate(timestampFromUnix(784111777)));
    const APIAnswer answer = client.request("POST", "/api/v1/device/status", "{}", "tok");
    // Header lookup ignores the case of the name; the Date field comes from the timestamp given to
    // withDate.
    EXPECT_EQ(answer.response.header("date"), "Sun, 06 Nov 1994 08:49:37 GMT");
    EXPECT_EQ(answer.response.header("Content-Type"), "application/json");
    // An absent field reads as std::nullopt.
    EXPECT_EQ(answer.response.header("X-Missing"), std::nullopt);
}

} // namespace
