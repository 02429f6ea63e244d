#pragma once

// What the guard answers on its socket, apart from the daemon's own handler
// (MacGuardDaemon::handleIPCRequest in guard/ipc-handler.cpp): the reader of
// every request and of the members the handler takes from it, the writer of
// every reply and the list of device calls the guard relays for the app.

#include <optional>
#include <string>
#include <string_view>

#include "model/json-read.h"
#include "model/timestamp.h"

namespace gorvan {

// The request object the handler works on: the bytes as one JSON object whose
// "op" is text, with nothing after it. Absent otherwise ("bad_request").
std::optional<Json> parseIPCRequest(std::string_view bytes);

// The reply's compact JSON; "{}" should the object not be writable.
std::string encodeIPCReply(const Json& reply);

// The readers of what the handler takes from a request, apart from "op".

// The PIN to check: the digits of "pin" (nothing when it is missing or not
// text).
std::string requestPIN(const Json& request);
// The end a pause asks for: "until" as an ISO date; absent, a pause without
// an end, when it is missing or unreadable.
std::optional<Timestamp> requestPauseEnd(const Json& request);

// A device call the guard sends for the app.
struct IPCRelayCall {
    std::string method;
    std::string path;
    // "body" decoded from base64; absent when missing or not strict base64.
    std::optional<std::string> body;
};
// The call a request asks for; absent when it is not one the guard relays.
std::optional<IPCRelayCall> requestRelayCall(const Json& request);

// Whether the guard sends this device call for the app with its own token.
// Method and path are compared exactly (a query part is refused); a praise
// is acknowledged only under an identifier of 1 to 64 ASCII letters, digits
// and "-", so that no other path can be spelled through it.
bool isRelayAllowed(std::string_view method, std::string_view path);

} // namespace gorvan
