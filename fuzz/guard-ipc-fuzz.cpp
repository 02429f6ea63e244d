// Feeds arbitrary request bytes, up to the IPC transport's limit, to the
// guard's request path as its handler reads them: the request object, the
// members each operation takes and the relay allow-list, then the reply
// writer. Beyond crashes and sanitizer findings it traps when a request with
// bytes behind its document is taken, when the handler would see a request
// without a text "op", when the allow-list lets through a path that could
// reach another endpoint, or when a request does not survive being written
// and read back.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "guard/ipc-handler.h"
#include "guard/ipc-transport.h"

using namespace gorvan;

namespace {

void require(bool condition)
{
    if (!condition)
        __builtin_trap();
}

} // namespace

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

    (void)json::stringMember(*request, "pin");
    (void)json::find(*request, "until");
    (void)json::stringMember(*request, "body");
    const std::string method = json::stringMember(*request, "method").value_or("");
    const std::string path = json::stringMember(*request, "path").value_or("");
    if (isRelayAllowed(method, path)) {
        require(method == "GET" || method == "POST");
        require(path.starts_with("/api/v1/device/"));
        require(path.find_first_of("?#%\\") == std::string::npos && path.find("..") == std::string::npos);
    }

    const std::string written = encodeIPCReply(*request);
    const auto reread = json::parse(written);
    require(reread && *reread == *request);
    return 0;
}
