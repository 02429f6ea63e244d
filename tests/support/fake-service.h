#pragma once

// A stand-in for the family service: a real HTTP server on 127.0.0.1 (an
// ephemeral port) that answers from scripted replies and records every request.
//
//     FakeService service;
//     service.on("GET", "/api/v1/device/policy", FakeReply::json(policy));
//     service.once("GET", "/api/v1/device/policy", FakeReply::deviceRevoked());
//     client settings: origin = service.origin();
//     ... service.requests("GET", "/api/v1/device/policy").front().header("Authorization")
//
// Replies queued with once() are used first, in order; then the standing reply
// of on(); a route without either answers 404 with an error envelope. A route
// may name the query as well ("/gorvan/api.php?action=ping"): it is matched
// before the route of the bare path, and requests() takes it the same way.

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "model/json-read.h"
#include "model/timestamp.h"

namespace gorvan::testing {

struct RecordedRequest {
    std::string method;
    std::string path;   // without the query, escapes decoded
    std::string target; // path and query exactly as sent, escapes intact
    std::string query;  // after "?", empty when none
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
    int remotePort = -1; // tells connections apart

    // The first header of that name (any case); absent when not sent.
    std::optional<std::string> header(std::string_view name) const;
    bool hasHeader(std::string_view name) const { return header(name).has_value(); }
    // The body as JSON; null when it is not JSON.
    Json json() const;
};

struct FakeReply {
    int status = 200;
    std::string body;
    std::string contentType = "application/json";
    std::vector<std::pair<std::string, std::string>> headers;
    // Silence before anything of the answer is sent.
    std::chrono::milliseconds delay{0};
    // When set, the body goes out in pieces of trickleBytes with this gap.
    std::chrono::milliseconds trickleGap{0};
    std::size_t trickleBytes = 1;
    // When set, the body is this many bytes of 'x', streamed (not held in memory).
    std::optional<std::size_t> generatedBytes;

    static FakeReply json(const Json& value, int status = 200);
    static FakeReply text(std::string body, int status = 200, std::string contentType = "text/plain");
    static FakeReply binary(std::string bytes, int status = 200, std::string contentType = "application/dns-message");
    static FakeReply empty(int status = 204);
    // {"error": {"code": code?, "message": message?}} with the given status.
    static FakeReply error(int status, std::optional<std::string> code,
                           std::optional<std::string> message = std::nullopt);
    // 401 {"error": {"code": "device_revoked"}}.
    static FakeReply deviceRevoked();
    // A 5xx answer with an HTML body, as a proxy in front of the service sends.
    static FakeReply serverFailure(int status = 502);
    // A JSON content type over a body that is not JSON.
    static FakeReply malformed(int status = 200);
    // A body of `bytes` bytes.
    static FakeReply oversized(std::size_t bytes, int status = 200);

    FakeReply& withHeader(std::string name, std::string value);
    FakeReply& withCookie(std::string setCookieValue);
    // "Date" as given, or a moment written as an HTTP date.
    FakeReply& withDate(std::string httpDate);
    FakeReply& withDate(Timestamp at);
    FakeReply& after(std::chrono::milliseconds silence);
    FakeReply& trickled(std::chrono::milliseconds gap, std::size_t pieceBytes = 1);
};

// "Sun, 06 Nov 1994 08:49:37 GMT"
std::string httpDate(Timestamp at);

class FakeService {
public:
    using Handler = std::function<FakeReply(const RecordedRequest&)>;

    FakeService();
    ~FakeService();
    FakeService(const FakeService&) = delete;
    FakeService& operator=(const FakeService&) = delete;

    // "http://127.0.0.1:PORT": the service origin for the client under test.
    const std::string& origin() const;
    int port() const;

    // The standing answer of a route (method and path without query).
    FakeService& on(std::string method, std::string path, FakeReply reply);
    FakeService& on(std::string method, std::string path, Handler handler);
    // Answers used once each, in order, before the standing answer.
    FakeService& once(std::string method, std::string path, FakeReply reply);

    std::vector<RecordedRequest> requests() const;
    std::vector<RecordedRequest> requests(std::string_view method, std::string_view path) const;
    std::optional<RecordedRequest> lastRequest() const;
    std::size_t requestCount() const;
    void clearRequests();

private:
    struct State;
    std::unique_ptr<State> m_state;
};

} // namespace gorvan::testing
