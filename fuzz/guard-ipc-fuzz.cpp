// Feeds arbitrary request bytes, up to the IPC transport's limit, to the
// guard's request path as its handler reads them: the request object, then
// the handler's own readers of the PIN, of a pause's end and of a relayed
// device call with its base64 body. Beyond crashes and sanitizer findings it
// traps when a request with bytes behind its document is taken, when the
// handler would see a request without a text "op", when the PIN it would
// check holds an ASCII character other than a digit or comes from no PIN,
// when a relayed call could reach another endpoint, or when a decoded body
// is longer than its base64 text.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz-require.h"
#include "guard/ipc-handler.h"
#include "guard/ipc-transport.h"

using namespace gorvan;
using gorvan::fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The transport hands the handler nothing longer.
    if (size > ipc::maxRequestBytes)
        return 0;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const auto request = parseIPCRequest(bytes);
    if (!request)
        return 0;
    require(bytes.find('\0') == std::string_view::npos);
    require(request->is_object());
    const Json* op = json::find(*request, "op");
    require(op && op->is_string());

    const std::string pin = requestPIN(*request);
    const std::string entered = json::stringMember(*request, "pin").value_or("");
    require(pin.empty() || !entered.empty());
    for (const char c : pin)
        require(static_cast<unsigned char>(c) >= 0x80 || (c >= '0' && c <= '9'));

    if (const auto until = requestPauseEnd(*request))
        (void)formatTimestamp(*until);

    if (const auto call = requestRelayCall(*request)) {
        require(call->method == "GET" || call->method == "POST");
        require(call->path.starts_with("/api/v1/device/"));
        require(call->path.find_first_of("?#%\\") == std::string::npos && call->path.find("..") == std::string::npos);
        if (call->body)
            require(call->body->size() <= json::stringMember(*request, "body")->size());
    }
    return 0;
}
