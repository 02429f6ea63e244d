#pragma once

// What the guard answers on its socket, apart from the daemon's own handler
// (MacGuardDaemon::handleIPCRequest in guard/ipc-handler.cpp): the reader of
// every request, the writer of every reply and the list of device calls the
// guard relays for the app.

#include <optional>
#include <string>
#include <string_view>

#include "model/json-read.h"

namespace gorvan {

// The request object the handler works on: the bytes as one JSON object whose
// "op" is text, with nothing after it. Absent otherwise ("bad_request").
std::optional<Json> parseIPCRequest(std::string_view bytes);

// The reply's compact JSON; "{}" should the object not be writable.
std::string encodeIPCReply(const Json& reply);

// Whether the guard sends this device call for the app with its own token.
// Method and path are compared exactly (a query part is refused); a praise
// is acknowledged only under an identifier of 1 to 64 ASCII letters, digits
// and "-", so that no other path can be spelled through it.
bool isRelayAllowed(std::string_view method, std::string_view path);

} // namespace gorvan
