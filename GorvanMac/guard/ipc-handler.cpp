// The guard's answers to the desktop app: its status, the PIN-protected pause
// and unpair, and the device calls it relays with its own token.

#include "guard/ipc-handler.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "guard/guard-daemon.h"
#include "platform/crypto.h"

namespace gorvan {

namespace {

// Reported as "version" in every status reply.
constexpr std::string_view guardVersion = "1.0.18";

// Every refusal the handler writes itself has this shape: {"ok":false,"error":word}. The words
// used are "bad_request", "unknown_op", "no_pin", "forbidden" and "network".
Json errorReply(std::string_view word)
{
    return Json{{"ok", false}, {"error", word}};
}

// A missing pause date becomes JSON null rather than a missing member, so the status reply always
// has the same keys.
Json timestampOrNull(const std::optional<Timestamp>& at)
{
    return at ? Json(formatTimestamp(*at)) : Json(nullptr);
}

platform::Bytes bytesOf(std::string_view text)
{
    return platform::Bytes(text.begin(), text.end());
}

} // namespace

// The dereference of "op" needs no check because parseIPCRequest returns only objects whose "op"
// exists and is text. Only unpair and pause can give back an afterReply action.
IPCReply MacGuardDaemon::handleIPCRequest(const std::string& request)
{
    const auto parsed = parseIPCRequest(request);
    if (!parsed)
        return {encodeIPCReply(errorReply("bad_request")), {}};
    const std::string& name = json::find(*parsed, "op")->get_ref<const std::string&>();
    if (name == "status")
        return {encodeIPCReply(statusReply()), {}};
    if (name == "unpair")
        return unpairRequest(*parsed);
    if (name == "pause")
        return pauseRequest(*parsed);
    if (name == "api")
        return {encodeIPCReply(relayRequest(*parsed)), {}};
    return {encodeIPCReply(errorReply("unknown_op")), {}};
}

// Each shared field is copied under the lock, and the system DNS and screen-time queries run
// unlocked. "dnsActive" needs both the listener and the system DNS. "pfActive" is also true while
// no packet-filter result has been recorded.
Json MacGuardDaemon::statusReply()
{
    bool listening = false;
    {
        std::lock_guard guard(lock);
        listening = dnsListening;
    }
    const bool systemDNS = systemDNSPointsToGuard();
    const ScreenTimeStatus screen = screenTimeStatus(now(), monotonic());
    const bool paused = isPauseActive(now(), monotonic());
    MacProtectionPause currentPause;
    std::optional<MacSystemHardening::PacketFilterResult> packetFilter;
    {
        std::lock_guard guard(lock);
        currentPause = pause;
    }
    {
        std::lock_guard guard(lock);
        packetFilter = pfState;
    }
    return Json{
        {"ok", true},
        {"deviceId", creds.deviceId},
        {"childLabel", creds.childLabel},
        {"listening", listening},
        {"systemDNS", systemDNS},
        {"dnsActive", listening && systemDNS},
        {"pfActive", !packetFilter || *packetFilter == MacSystemHardening::PacketFilterResult::applied},
        {"version", guardVersion},
        {"screenMinutesToday", screen.minutesToday},
        {"screenLimitMinutes", screen.limitMinutes ? Json(*screen.limitMinutes) : Json(nullptr)},
        {"screenLimitReached", screen.limitReached},
        {"paused", paused},
        // A pause that is over says nothing of its old dates.
        {"pausedUntil", paused ? timestampOrNull(currentPause.until) : Json(nullptr)},
        {"pausedSince", paused ? timestampOrNull(currentPause.since) : Json(nullptr)},
    };
}

// Returns nothing when the PIN matches, and otherwise the reply to send in its place. A refusal
// still carries "ok":true, and its "result" says why. Without a stored salt and hash, every
// request gets "no_pin".
std::optional<Json> MacGuardDaemon::verifyPinSerialized(const Json& request)
{
    if (!creds.pinSaltHex || !creds.pinHashHex)
        return errorReply("no_pin");
    const std::string pin = requestPIN(request);

    // One attempt at a time for every connection: each reads the lockout file
    // only after the attempt before it has been counted there.
    const MacPINCheckResult result = m_pinQueue.sync([&] {
        std::lock_guard guard(pinLock);
        return pinLockout.check(pin, *creds.pinSaltHex, *creds.pinHashHex, creds.pinKdf);
    });

    // The seconds left are rounded up, with 1 as the least: 12.2 s left gives 13, and a lockout
    // already past gives 1.
    const auto lockedReply = [this](Timestamp until) {
        const double left = std::chrono::duration<double>(until - now()).count();
        const auto seconds = std::max<std::int64_t>(1, static_cast<std::int64_t>(std::ceil(left)));
        return Json{{"ok", true}, {"result", "locked"}, {"seconds", seconds}};
    };
    if (result.as<MacPINCheckResult::Ok>())
        return std::nullopt;
    // A wrong PIN is reported to the service. A request refused by a lockout that is already in
    // force is not reported.
    if (const auto* wrong = result.as<MacPINCheckResult::Wrong>()) {
        reportPinFailure();
        return Json{{"ok", true}, {"result", "wrong"}, {"remaining", wrong->remaining}};
    }
    if (const auto* locked = result.as<MacPINCheckResult::Locked>())
        return lockedReply(locked->until);
    // The only case left is a wrong PIN that starts a lockout: it is reported and answered as
    // locked.
    reportPinFailure();
    return lockedReply(result.as<MacPINCheckResult::WrongNowLocked>()->until);
}

void MacGuardDaemon::reportPinFailure()
{
    // The reply does not wait for the service.
    startTask([this, token = creds.deviceToken] {
        // The token is captured when the failure happens. tamperReport is read only when the task
        // runs, and an unset one sends nothing.
        if (tamperReport)
            tamperReport(token, "pin_failed");
    });
}

IPCReply MacGuardDaemon::unpairRequest(const Json& request)
{
    if (auto refusal = verifyPinSerialized(request))
        return {encodeIPCReply(*refusal), {}};
    {
        // From here every loop and system change of the guard stands still.
        std::lock_guard system(systemLock);
        // The locks are taken systemLock first, so stopping is set only after any system change
        // holding systemLock has finished.
        std::lock_guard state(lock);
        stopping = true;
    }
    // The unpair goes ahead whether or not the service removed the device; the reply only reports
    // that as "serverRemoved".
    const bool serverRemoved = serverUnpair ? serverUnpair(creds.deviceToken) : false;
    // The action runs after the reply is written and the connection closed, and through the weak
    // pointer it does nothing if the daemon is gone by then.
    std::weak_ptr<MacGuardDaemon> weak = weak_from_this();
    return {encodeIPCReply(Json{{"ok", true}, {"result", "ok"}, {"serverRemoved", serverRemoved}}), [weak] {
                if (const auto daemon = weak.lock(); daemon && daemon->unpairAction)
                    daemon->unpairAction();
            }};
}

IPCReply MacGuardDaemon::pauseRequest(const Json& request)
{
    if (auto refusal = verifyPinSerialized(request))
        return {encodeIPCReply(*refusal), {}};
    const std::optional<Timestamp> until = requestPauseEnd(request);
    // What is stored and echoed is the pause the service granted, not the one asked for. A missing
    // serverPause hook or a refusal gives "server_failed" and changes nothing.
    const auto granted = serverPause ? serverPause(creds.deviceToken, until) : std::nullopt;
    if (!granted)
        return {encodeIPCReply(Json{{"ok", true}, {"result", "server_failed"}}), {}};

    // With no change, no system change is scheduled after the reply.
    const bool changed = setPause(*granted);
    const Json reply{{"ok", true}, {"result", "ok"}, {"until", timestampOrNull(granted->until)}};
    if (!changed)
        return {encodeIPCReply(reply), {}};
    std::weak_ptr<MacGuardDaemon> weak = weak_from_this();
    return {encodeIPCReply(reply), [weak] {
                if (const auto daemon = weak.lock())
                    daemon->startTask([daemon = daemon.get()] {
                        if (daemon->pauseSystemChange)
                            daemon->pauseSystemChange(*daemon);
                    });
            }};
}

// Only calls that isRelayAllowed accepts are sent, under the guard's token. An exception from the
// request gives "network".
Json MacGuardDaemon::relayRequest(const Json& request)
{
    const auto call = requestRelayCall(request);
    if (!call)
        return errorReply("forbidden");
    try {
        const APIAnswer answer = api().request(call->method, call->path, call->body, creds.deviceToken);
        // Whatever the service answered, 401 included, is the app's to read.
        return Json{{"ok", true}, {"status", answer.response.statusCode},
            {"body", platform::base64Encode(bytesOf(answer.body))}};
    } catch (const std::exception&) {
        return errorReply("network");
    }
}

} // namespace gorvan
