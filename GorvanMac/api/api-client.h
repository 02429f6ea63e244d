#pragma once

// The one client of the family service's JSON API. Both processes use it: the
// app for parent calls and the pairing claim, the guard for its device calls.
// Calls are blocking; the app runs them on a worker, the guard on its own
// threads. The client keeps no mutable state of its own apart from the
// transport's pool of open connections, so calls may run concurrently.

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <span>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "GorvanMacSettings.h"
#include "api/api-error.h"
#include "api/api-models.h"
#include "filtering/dynamic-rules.h"
#include "guard-network/doh-result.h"
#include "model/json-read.h"
#include "model/policy.h"
#include "model/timestamp.h"

namespace gorvan {

// Prepares the HTTP transport for the whole process. Call it once at process
// start, before any thread exists (later calls do nothing).
void initializeHTTPTransport();

struct HTTPResponse {
    int statusCode = 0;
    std::string url;
    // Header fields in arrival order, names as received.
    std::vector<std::pair<std::string, std::string>> headers;

    // The first field of that name, compared without regard to case.
    std::optional<std::string> header(std::string_view name) const;

    bool operator==(const HTTPResponse&) const = default;
};

// What an exchange with the service gives back: the body bytes and the response.
struct APIAnswer {
    std::string body;
    HTTPResponse response;

    bool operator==(const APIAnswer&) const = default;
};

class MacAPIClient {
public:
    // Given in place of a device token, it hands the call to the guard.
    static constexpr std::string_view relayMarker = "via-root-guard";

    // Limits of one session. `idle` is the longest wait for more data, `total`
    // bounds the whole exchange, `connect` the connection set-up; an answer
    // body over `maxBodyBytes` is refused as a transport failure.
    struct SessionLimits {
        std::chrono::milliseconds idle;
        std::optional<std::chrono::milliseconds> total;
        std::chrono::milliseconds connect;
        std::size_t maxBodyBytes;
    };

    struct Settings {
        std::string origin = std::string(settings::serviceOrigin);
        SessionLimits session{std::chrono::seconds(12), std::nullopt, std::chrono::seconds(12), 32u << 20};
        // The DNS-over-HTTPS relay: on the path of every forwarded lookup.
        SessionLimits dohSession{std::chrono::milliseconds(1500), std::chrono::milliseconds(2500),
                                 std::chrono::milliseconds(1500), 65535};
        // The guard's own device removal.
        std::chrono::milliseconds removalTimeout = std::chrono::seconds(5);
        // The legacy notification service: scheme and host, no trailing slash.
        std::string legacyOrigin = std::string(settings::legacyNotificationOrigin);
    };

    // What the client needs from the rest of its process. All may be empty:
    // without a relay a relayed call fails as a guard that does not answer;
    // without a cookie store no cookie is sent or kept.
    struct Hooks {
        // Sends a call with the relay marker through the guard; gives the
        // service's status and body, or throws (MacError -20 when the guard
        // does not answer). The app's client only: the guard's own client has
        // none, since a relay inside the guard would only call the guard.
        using GuardRelay = std::function<APIAnswer(const std::string& method, const std::string& path,
                                                   const std::optional<std::string>& body, const std::string& url)>;
        GuardRelay guardRelay;
        // The stored parent session cookie's bytes, absent when none.
        std::function<std::optional<std::string>()> loadParentCookie;
        // Replaces the stored parent session cookie.
        std::function<void(const std::string&)> storeParentCookie;
        // The clock of the dates the child's calls send; the system clock
        // when empty.
        std::function<Timestamp()> now;
        // The legacy notification service's seen markers and the machine
        // identity it receives. Without them nothing counts as seen, no
        // marker is kept and the ping is not sent.
        std::function<bool(const std::string& notificationId)> notificationSeen;
        std::function<void(const std::string& notificationId)> rememberNotificationSeen;
        std::function<std::string()> machineHash;
        // The computer's name as its user knows it, which the legacy ping
        // reports; the machine's own when empty.
        std::function<std::optional<std::string>()> computerName;
    };

    MacAPIClient();
    explicit MacAPIClient(Settings settings);
    MacAPIClient(Settings settings, Hooks hooks);
    ~MacAPIClient();
    MacAPIClient(const MacAPIClient&) = delete;
    MacAPIClient& operator=(const MacAPIClient&) = delete;

    // The process-wide client, built on first use with what configureShared
    // gave (the defaults otherwise). configureShared is for process start-up
    // and returns false once the shared client exists.
    static bool configureShared(Settings settings, Hooks hooks);
    static MacAPIClient& shared();

    const Settings& settings() const { return m_settings; }
    const std::string& origin() const { return m_settings.origin; }

    // The request core: builds the request for origin + path (method "GET",
    // "POST", "PUT", ...), adds the JSON headers and the credentials, sends it
    // on the general session and gives back whatever status arrived.
    // Throws MacError -1 for an address that is not a valid URL, MacError -2 for
    // an answer that is not HTTP, TransportError for a failed exchange; a
    // relayed call throws what the relay throws.
    APIAnswer request(std::string_view method, std::string_view path,
                      const std::optional<std::string>& body = std::nullopt,
                      const std::optional<std::string>& bearer = std::nullopt) const;

    // The answer rule every endpoint applies to what the core gave: a call
    // without a bearer captures the parent cookie (also from an error answer);
    // then any status outside 200...299 throws serverError.
    void acceptAnswer(const APIAnswer& answer, const std::optional<std::string>& bearer) const;

    // request followed by acceptAnswer.
    APIAnswer call(std::string_view method, std::string_view path,
                   const std::optional<std::string>& body = std::nullopt,
                   const std::optional<std::string>& bearer = std::nullopt) const;

    // The cookie to keep from a "Set-Cookie" value: its first non-empty piece
    // between ";", exactly as received, when it holds "=" and does not end
    // with it; absent otherwise.
    static std::optional<std::string> cookieToStore(std::string_view setCookie);

    // A raw exchange on one of the sessions, for the calls that build their own
    // request. Throws TransportError, or MacError -2 for an answer that is not HTTP.
    struct RawRequest {
        std::string method;
        std::string url;
        std::vector<std::pair<std::string, std::string>> headers;
        std::optional<std::string> body;
        // The request's own time-out: replaces the session's idle and connect
        // limits for this request (the session's total limit still holds).
        std::optional<std::chrono::milliseconds> timeout;
    };
    enum class SessionKind { general, doh };
    APIAnswer exchange(SessionKind session, const RawRequest& request) const;

    // The guard's device calls, each authorised by the device token. Only the
    // status report and the two fetches throw (MacError, TransportError,
    // DecodeError); the others report failure in their result or not at all.

    // The DNS-over-HTTPS relay, on the relay session: the reply message, or
    // declined (4xx) or unavailable (anything else).
    MacDoHResult dnsQuery(std::span<const std::uint8_t> query, const std::string& token) const;
    // Asks the service to forget this device: true for a 2xx status.
    bool removeDevice(const std::string& token) const;
    // Reports a pause ending at `until` (absent: no end); gives the service's
    // pause when it is in force, else absent (also on any failure).
    std::optional<MacProtectionPause> reportPause(const std::optional<Timestamp>& until, const std::string& token) const;
    // Reports a tamper attempt of the given kind; failures are ignored.
    void reportTamper(std::string_view kind, const std::string& token) const;

    struct StatusReply {
        std::optional<Timestamp> serverDate;           // the answer's "Date"
        std::optional<std::int64_t> serverScreenMinutesToday;
        bool operator==(const StatusReply&) const = default;
    };
    // Reports the guard's state. The screen minutes (clamped to 0...1440) go
    // out only together with the limit-reached flag, when it is given.
    StatusReply reportStatus(std::int64_t appliedVersion, bool dnsActive, std::int64_t screenMinutesToday,
                             std::optional<bool> limitReached, const std::string& token) const;

    struct DevicePolicy {
        Policy policy;
        MacScreenLimits limits;     // both absent when the answer has none
        MacProtectionPause pause;   // inactive when the answer has none
    };
    // The child's policy with its screen limits and the service's pause, all
    // from the one answer. A 401 carries the service's code ("device_revoked").
    DevicePolicy fetchPolicy(const std::string& token) const;
    DynamicRules fetchRules(const std::string& token) const;
    // Uploads DNS activity events in order; no request for none; failures ignored.
    void sendActivity(const std::vector<Json>& events, const std::string& token) const;

    // The parent's calls and the pairing claim (parent-endpoints.cpp). None
    // carries a bearer: each sends the stored parent cookie and keeps a new
    // one from the answer, also from an error answer. Identifiers go into the
    // path as one escaped segment each. They throw MacError (the service's
    // status, or -1 for an address that cannot be formed, an empty identifier
    // included), TransportError, DecodeError for a 2xx answer that does not
    // read as the record.
    MacMeResponse login(const std::string& email, const std::string& password) const;
    // The service's "register" call (a reserved word in C++).
    MacMeResponse registerAccount(const std::string& email, const std::string& password) const;
    MacMeResponse me() const;
    std::vector<MacChild> listChildren() const;
    MacChild createChild(const std::string& label) const;
    MacPairingCode createPairingCode(const std::string& childId) const;
    // The child's whole policy as the service gives it back.
    Policy lockNow(const std::string& deviceId, bool active) const;
    void unlockTemporary(const std::string& deviceId, std::int64_t minutes) const;
    void sendOfflinePraise(const std::string& deviceId, const std::string& message,
                           const std::string& ritualIdea) const;
    void remoteUnpair(const std::string& deviceId) const;
    MacAgeProfile setAgeProfile(const std::string& deviceId, std::int64_t ageYears) const;
    std::vector<MacAlert> listAlerts() const;
    // Claims a pairing code for this machine. The answer holds the device
    // token: a secret, never logged.
    MacClaimResponse claimPairing(const std::string& code, const std::string& deviceName) const;

    // The child's device calls made by the app (child-endpoints.cpp). The
    // bearer is the device token, or the relay marker once the guard holds
    // the token. They never send or keep the parent cookie. They throw as the
    // parent's calls do, and EncodeError for a location that is not a finite
    // number, before anything is sent.
    void sendRequest(const std::string& bearer, const std::string& kind) const;
    void logOfflineMission(const std::string& bearer, const std::string& activityKind, std::int64_t minutes) const;
    MacOfflinePride fetchOfflinePride(const std::string& bearer) const;
    void ackOfflinePraise(const std::string& bearer, const std::string& praiseId) const;
    // Accuracy below 5 metres (negative included) goes out as 5.
    void sendLocation(const std::string& bearer, double latitude, double longitude, double accuracyMeters) const;

    // The legacy notification service (legacy-notifications.cpp): its own
    // origin, no credentials, no error envelope. Neither call fails: the ping
    // gives the current announcement unless it was already seen here, and
    // nothing on any problem; the mark keeps the seen marker only once the
    // service accepted it.
    std::optional<MacTolvexNotification> fetchTolvexNotification() const;
    void markTolvexNotificationSeen(const std::string& notificationId) const;

    // origin + path when that forms a valid http or https address.
    std::optional<std::string> addressFor(std::string_view path) const;
    static std::optional<std::string> joinAddress(std::string_view origin, std::string_view path);

    // An identifier as one path segment: every byte outside the unreserved
    // letters, digits, "-", "_", "~" and "." is percent-escaped, and a segment
    // of only "." or ".." has its dots escaped too, so that no identifier can
    // add segments, climb out of its place or start a query. An empty
    // identifier throws MacError -1.
    static std::string pathSegment(std::string_view identifier);

private:
    class Session;

    Timestamp now() const;

    Settings m_settings;
    Hooks m_hooks;
    std::unique_ptr<Session> m_session;
    std::unique_ptr<Session> m_dohSession;
};

// The failure of an exchange that the transfer library reports with this
// code, in words a user reads: no connection, a name not found, a time-out, a
// failed secure connection, or any other failure. The library's own text
// never goes into it.
TransportError transportFailure(int curlCode);

} // namespace gorvan
