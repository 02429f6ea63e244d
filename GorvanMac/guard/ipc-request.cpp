// The parts of the guard's IPC answers that need no guard: reading a request
// and its members, writing a reply and the list of relayed device calls. Kept
// apart from the daemon so that the request path can be fuzzed on its own.

#include "guard/ipc-handler.h"

#include <algorithm>

#include "api/device-endpoints.h"
#include "guard/pin.h"
#include "platform/crypto.h"

namespace gorvan {

namespace {

// The praise acknowledgement's identifier: what a service id can be, and
// nothing that could step into another path ("/", "..", "?", "%").
bool isPraiseIdentifier(std::string_view id)
{
    if (id.empty() || id.size() > 64)
        return false;
    return std::all_of(id.begin(), id.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
    });
}

} // namespace

std::optional<Json> parseIPCRequest(std::string_view bytes)
{
    // The whole request is one JSON document: json::parse refuses anything
    // after it, a NUL byte included.
    auto parsed = json::parse(bytes);
    if (!parsed || !parsed->is_object())
        return std::nullopt;
    const Json* op = json::find(*parsed, "op");
    if (!op || !op->is_string())
        return std::nullopt;
    return parsed;
}

std::string encodeIPCReply(const Json& reply)
{
    try {
        return json::dump(reply);
    } catch (const std::exception&) {
        return "{}";
    }
}

std::string requestPIN(const Json& request)
{
    return pinDigits(json::stringMember(request, "pin").value_or(""));
}

std::optional<Timestamp> requestPauseEnd(const Json& request)
{
    const auto text = json::stringMember(request, "until");
    return text ? DeviceEndpoints::parseISODate(*text) : std::nullopt;
}

std::optional<IPCRelayCall> requestRelayCall(const Json& request)
{
    IPCRelayCall call{json::stringMember(request, "method").value_or(""),
        json::stringMember(request, "path").value_or(""), std::nullopt};
    if (!isRelayAllowed(call.method, call.path))
        return std::nullopt;
    if (const auto text = json::stringMember(request, "body")) {
        if (const auto decoded = platform::base64Decode(*text))
            call.body = std::string(decoded->begin(), decoded->end());
    }
    return call;
}

bool isRelayAllowed(std::string_view method, std::string_view path)
{
    if (method == "GET")
        return path == "/api/v1/device/policy" || path == "/api/v1/device/offline-pride";
    if (method != "POST")
        return false;
    if (path == "/api/v1/device/requests" || path == "/api/v1/device/offline-missions"
        || path == "/api/v1/device/location")
        return true;
    constexpr std::string_view praisePrefix = "/api/v1/device/offline-praises/";
    constexpr std::string_view ackSuffix = "/ack";
    if (!path.starts_with(praisePrefix) || !path.ends_with(ackSuffix)
        || path.size() < praisePrefix.size() + ackSuffix.size())
        return false;
    return isPraiseIdentifier(path.substr(praisePrefix.size(), path.size() - praisePrefix.size() - ackSuffix.size()));
}

} // namespace gorvan
