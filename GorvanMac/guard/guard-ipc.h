#pragma once

// The desktop app's end of the guard's socket: one blocking exchange per call
// (run it off the app's main thread), and the readers of the guard's replies.
// No call throws except api(), which stands in for an HTTP exchange.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "api/api-client.h"
#include "guard/ipc-transport.h"
#include "model/json-read.h"
#include "model/timestamp.h"

namespace gorvan::MacGuardIPC {

// The guard's socket in production; callers under another root prefix pass
// RootPath::resolve(ipc::guardSocketPath).
inline const std::string defaultSocketPath{ipc::guardSocketPath};

// The app's view of the guard.
struct GuardStatus {
    std::string deviceId;
    std::string childLabel;
    bool dnsActive = false;
    std::string version;
    bool pfActive = true;
    bool listening = false;
    bool systemDNS = true;
    std::int64_t screenMinutesToday = 0;
    std::optional<std::int64_t> screenLimitMinutes;
    bool screenLimitReached = false;
    bool paused = false;
    std::optional<Timestamp> pausedUntil;

    bool operator==(const GuardStatus&) const = default;
};

struct PauseResult {
    struct Ok {
        std::optional<Timestamp> until; // absent for a pause without end
        bool operator==(const Ok&) const = default;
    };
    struct Wrong {
        std::int64_t remaining = 0;
        bool operator==(const Wrong&) const = default;
    };
    struct Locked {
        std::int64_t seconds = 0;
        bool operator==(const Locked&) const = default;
    };
    struct NoPin {
        bool operator==(const NoPin&) const = default;
    };
    struct ServerFailed {
        bool operator==(const ServerFailed&) const = default;
    };
    struct Unavailable {
        bool operator==(const Unavailable&) const = default;
    };
    std::variant<Ok, Wrong, Locked, NoPin, ServerFailed, Unavailable> value;

    bool operator==(const PauseResult&) const = default;
};

struct UnpairResult {
    struct Ok {
        bool serverRemoved = false;
        bool operator==(const Ok&) const = default;
    };
    using Wrong = PauseResult::Wrong;
    using Locked = PauseResult::Locked;
    using NoPin = PauseResult::NoPin;
    using Unavailable = PauseResult::Unavailable;
    std::variant<Ok, Wrong, Locked, NoPin, Unavailable> value;

    bool operator==(const UnpairResult&) const = default;
};

// One exchange: writes the request's compact JSON, half-closes, reads the
// reply (at most 4194304 bytes, 20 s per read). Absent when there is no
// connection, no reply, or the reply is not a JSON object.
std::optional<Json> sendRequest(const Json& request, const std::string& socketPath = defaultSocketPath);

// The exchange on bytes: what the guard sent back (possibly empty), or absent
// when the socket could not be used.
std::optional<std::string> exchange(std::string_view requestBytes, const std::string& socketPath);

std::optional<GuardStatus> status(const std::string& socketPath = defaultSocketPath);
UnpairResult unpair(const std::string& pin, const std::string& socketPath = defaultSocketPath);
PauseResult pause(const std::string& pin, std::optional<Timestamp> until,
    const std::string& socketPath = defaultSocketPath);

// A device call relayed by the guard with its own token. Gives the service's
// status and body as an answer for `url` (no header fields); throws
// MacError -20 when the guard does not answer or refuses.
APIAnswer api(const std::string& method, const std::string& path, const std::optional<std::string>& body,
    const std::string& url, const std::string& socketPath = defaultSocketPath);

// api() on the given socket, in the form the service client's hooks take.
MacAPIClient::Hooks::GuardRelay relayThrough(const std::string& socketPath = defaultSocketPath);

// Readers of the replies (absent reply: the guard did not answer).
std::optional<GuardStatus> parseStatus(const std::optional<Json>& reply);
UnpairResult parseUnpair(const std::optional<Json>& reply);
PauseResult parsePause(const std::optional<Json>& reply);
APIAnswer parseApi(const std::optional<Json>& reply, const std::string& url);

// An ISO 8601 date-time text, with or without a fraction of a second, in UTC
// ("Z") or with an offset ("+01:00"); absent for anything else.
std::optional<Timestamp> parseISODate(const Json& value);

} // namespace gorvan::MacGuardIPC
