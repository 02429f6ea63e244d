/*
 * Talks to the guard over a Unix stream socket. Each public call builds a small JSON request with
 * an "op" member, and sendRequest turns it into bytes through exchange. One of the parse functions
 * then maps the reply object to a result type. exchange connects, writes the whole request,
 * half-closes its write side and reads until the guard closes. Missing or mistyped reply members
 * fall back to defaults, except the ones that decide success. Calls share no state: each opens and
 * closes its own socket.
 */
#include "guard/guard-ipc.h"

#include <climits>

#include <sys/socket.h>
#include <unistd.h>

#include "api/device-endpoints.h"
#include "platform/crypto.h"
#include "platform/socket-io.h"

namespace gorvan::MacGuardIPC {

namespace {

// Set below as both the receive and the send timeout, so a stalled guard ends a blocking read or
// write after about 20 s instead of hanging the caller.
constexpr std::chrono::seconds clientTimeout{20};

// Closes the descriptor on every way out.
struct Socket {
    // Negative when socket() failed; the destructor then closes nothing.
    int fd;
    ~Socket()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

// True only when the member exists, is a string and equals `text`; a number or a missing key gives
// false.
bool isText(const Json& reply, std::string_view key, std::string_view text)
{
    const auto value = json::stringMember(reply, key);
    return value && *value == text;
}

// Each key with its type, or the default when missing or of another type.
bool boolOr(const Json& reply, std::string_view key, bool fallback)
{
    return json::boolMember(reply, key).value_or(fallback);
}

std::int64_t intOr(const Json& reply, std::string_view key, std::int64_t fallback)
{
    return json::intMember(reply, key).value_or(fallback);
}

// Absent when the key is missing, and also when a present member is not a date string that
// parseISODate accepts.
std::optional<Timestamp> dateMember(const Json& reply, std::string_view key)
{
    const Json* member = json::find(reply, key);
    return member ? parseISODate(*member) : std::nullopt;
}

} // namespace

std::optional<std::string> exchange(std::string_view requestBytes, const std::string& socketPath)
{
    const auto address = unixSocketAddress(socketPath);
    if (!address)
        return std::nullopt;
    Socket socket{::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)};
    if (socket.fd < 0)
        return std::nullopt;
    // The setsockopt results are not checked: a socket without timeouts still works, only without
    // the 20 s bound.
    timeval tv{.tv_sec = clientTimeout.count(), .tv_usec = 0};
    setsockopt(socket.fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    setsockopt(socket.fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    if (::connect(socket.fd, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0)
        return std::nullopt;
    if (!platform::writeAll(socket.fd, requestBytes))
        return std::nullopt;
    ::shutdown(socket.fd, SHUT_WR);
    // The half-close just above tells the guard the request is complete, so a guard reading to end
    // of input can answer; the reply is then read until the guard closes, capped at
    // ipc::maxReplyBytes.
    return readUntilEOF(socket.fd, ipc::maxReplyBytes, std::nullopt);
}

std::optional<Json> sendRequest(const Json& request, const std::string& socketPath)
{
    const auto bytes = exchange(json::dump(request), socketPath);
    // An empty reply counts as no answer, the same as a failed connection.
    if (!bytes || bytes->empty())
        return std::nullopt;
    auto reply = json::parse(*bytes);
    if (!reply || !reply->is_object())
        return std::nullopt;
    return reply;
}

std::optional<GuardStatus> parseStatus(const std::optional<Json>& reply)
{
    if (!reply || !reply->is_object())
        return std::nullopt;
    const auto ok = json::boolMember(*reply, "ok");
    const auto deviceId = json::stringMember(*reply, "deviceId");
    // A status counts only with ok true and a string deviceId; every other member below has a
    // fallback.
    if (!ok || !*ok || !deviceId)
        return std::nullopt;
    GuardStatus s;
    s.deviceId = *deviceId;
    s.childLabel = json::stringMember(*reply, "childLabel").value_or("");
    s.dnsActive = boolOr(*reply, "dnsActive", false);
    s.version = json::stringMember(*reply, "version").value_or("");
    // pfActive and systemDNS default to true when missing, unlike the other flags.
    s.pfActive = boolOr(*reply, "pfActive", true);
    // Falls back to dnsActive, read two lines up, so that line must come first; e.g. a reply with
    // dnsActive true and no listening gives listening true.
    s.listening = boolOr(*reply, "listening", s.dnsActive);
    s.systemDNS = boolOr(*reply, "systemDNS", true);
    s.screenMinutesToday = intOr(*reply, "screenMinutesToday", 0);
    s.screenLimitMinutes = json::intMember(*reply, "screenLimitMinutes");
    s.screenLimitReached = boolOr(*reply, "screenLimitReached", false);
    s.paused = boolOr(*reply, "paused", false);
    s.pausedUntil = dateMember(*reply, "pausedUntil");
    return s;
}

UnpairResult parseUnpair(const std::optional<Json>& reply)
{
    if (!reply || !reply->is_object())
        return {UnpairResult::Unavailable{}};
    // no_pin is checked before result, so it wins even when a result member is also present.
    if (isText(*reply, "error", "no_pin"))
        return {UnpairResult::NoPin{}};
    const auto result = json::stringMember(*reply, "result");
    if (!result)
        return {UnpairResult::Unavailable{}};
    if (*result == "ok")
        return {UnpairResult::Ok{boolOr(*reply, "serverRemoved", false)}};
    // A wrong reply without remaining shows 0 attempts left; a locked reply without seconds waits
    // 60.
    if (*result == "wrong")
        return {UnpairResult::Wrong{intOr(*reply, "remaining", 0)}};
    if (*result == "locked")
        return {UnpairResult::Locked{intOr(*reply, "seconds", 60)}};
    return {UnpairResult::Unavailable{}};
}

PauseResult parsePause(const std::optional<Json>& reply)
{
    if (!reply || !reply->is_object())
        return {PauseResult::Unavailable{}};
    if (isText(*reply, "error", "no_pin"))
        return {PauseResult::NoPin{}};
    const auto result = json::stringMember(*reply, "result");
    if (!result)
        return {PauseResult::Unavailable{}};
    if (*result == "ok")
        return {PauseResult::Ok{dateMember(*reply, "until")}};
    if (*result == "wrong")
        return {PauseResult::Wrong{intOr(*reply, "remaining", 0)}};
    if (*result == "locked")
        return {PauseResult::Locked{intOr(*reply, "seconds", 60)}};
    if (*result == "server_failed")
        return {PauseResult::ServerFailed{}};
    return {PauseResult::Unavailable{}};
}

APIAnswer parseApi(const std::optional<Json>& reply, const std::string& url)
{
    if (!reply || !reply->is_object())
        throw MacError::guardNotAnswering();
    const auto ok = json::boolMember(*reply, "ok");
    const auto status = json::intMember(*reply, "status");
    // status is read as a 64-bit integer and refused outside int range before the narrowing cast
    // below, so e.g. 4294967296 throws instead of wrapping.
    if (!ok || !*ok || !status || *status < INT_MIN || *status > INT_MAX)
        throw MacError::guardNotAnswering();
    APIAnswer answer;
    answer.response.statusCode = static_cast<int>(*status);
    answer.response.url = url;
    // A missing body, or one that is not valid base64, leaves the body empty while the status
    // still stands.
    if (const auto body = json::stringMember(*reply, "body")) {
        if (const auto bytes = platform::base64Decode(*body))
            answer.body.assign(bytes->begin(), bytes->end());
    }
    return answer;
}

std::optional<GuardStatus> status(const std::string& socketPath)
{
    return parseStatus(sendRequest(Json{{"op", "status"}}, socketPath));
}

UnpairResult unpair(const std::string& pin, const std::string& socketPath)
{
    return parseUnpair(sendRequest(Json{{"op", "unpair"}, {"pin", pin}}, socketPath));
}

PauseResult pause(const std::string& pin, std::optional<Timestamp> until, const std::string& socketPath)
{
    // until is always sent: null for a pause without end, otherwise the formatted timestamp.
    Json request{{"op", "pause"}, {"pin", pin}, {"until", nullptr}};
    if (until)
        request["until"] = formatTimestamp(*until);
    return parsePause(sendRequest(request, socketPath));
}

APIAnswer api(const std::string& method, const std::string& path, const std::optional<std::string>& body,
    const std::string& url, const std::string& socketPath)
{
    Json request{{"op", "api"}, {"method", method}, {"path", path}};
    // The body travels base64-encoded so any bytes fit in the JSON; parseApi decodes the reply
    // body the same way.
    if (body)
        request["body"] = platform::base64Encode(platform::Bytes(body->begin(), body->end()));
    return parseApi(sendRequest(request, socketPath), url);
}

MacAPIClient::Hooks::GuardRelay relayThrough(const std::string& socketPath)
{
    // socketPath is captured by value, so the relay stays usable after the caller's string is
    // gone.
    return [socketPath](const std::string& method, const std::string& path, const std::optional<std::string>& body,
               const std::string& url) { return api(method, path, body, url, socketPath); };
}

std::optional<Timestamp> parseISODate(const Json& value)
{
    const auto text = json::asString(value);
    // A value that is not a string gives absent; which text forms are accepted is decided by
    // DeviceEndpoints::parseISODate.
    return text ? DeviceEndpoints::parseISODate(*text) : std::nullopt;
}

} // namespace gorvan::MacGuardIPC
