// A developer's guard: the product's guard start and main routine under a
// sandbox root, on a high DNS port, talking to a family service on loopback.
// End-to-end tests and demos run this instead of the product, which as root
// would change the real machine. It is not part of the product: the product
// keeps exactly its two switches.
//
//   gorvan-guard-dev --root /tmp/gv.x --service-origin http://127.0.0.1:8080
//       [--dns-port 5300] [--euid 0] [--ipc-peer-check own|any]
//       [--clean-resolver 127.0.0.1] [--clean-resolver-ipv6 ::1] [--clean-resolver-port 53]
//       [--maintenance-seconds 25] [--screen-time-seconds 30]
//       [--retry-first-seconds 5] [--retry-longest-seconds 300]
//       [--provisioning-seconds 300]

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <unistd.h>

#include "guard/daemon-start.h"

using namespace gorvan;

namespace {

[[noreturn]] void usage(const std::string& problem)
{
    std::fprintf(stderr, "gorvan-guard-dev: %s\n", problem.c_str());
    std::fputs("usage: gorvan-guard-dev --root DIR --service-origin http://127.0.0.1:PORT [--dns-port N] [--euid N]\n"
               "       [--ipc-peer-check own|any] [--clean-resolver IPV4] [--clean-resolver-ipv6 IPV6]\n"
               "       [--clean-resolver-port N] [--maintenance-seconds S] [--screen-time-seconds S]\n"
               "       [--retry-first-seconds S] [--retry-longest-seconds S] [--provisioning-seconds S]\n",
        stderr);
    std::exit(2);
}

template <class Number>
Number number(const std::string& name, const std::string& text)
{
    Number value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size())
        usage("not a number for " + name + ": " + text);
    return value;
}

double seconds(const std::string& name, const std::string& text)
{
    // from_chars for doubles is not in g++ 12's library everywhere: strtod.
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    if (text.empty() || *end != '\0' || !(value > 0) || value > 86400)
        usage("not a number of seconds for " + name + ": " + text);
    return value;
}

// The device token goes to this origin: only a service on this machine.
bool isLoopbackOrigin(std::string_view origin)
{
    for (std::string_view host : {"http://127.0.0.1", "http://localhost", "http://[::1]"}) {
        if (!origin.starts_with(host))
            continue;
        const std::string_view rest = origin.substr(host.size());
        if (rest.empty())
            return true;
        if (rest.front() != ':' || rest.size() < 2)
            return false;
        return rest.substr(1).find_first_not_of("0123456789") == std::string_view::npos;
    }
    return false;
}

// Tests talk only to this machine.
bool isLoopbackAddress(const std::string& text, int family)
{
    if (family == AF_INET) {
        in_addr address{};
        return ::inet_pton(AF_INET, text.c_str(), &address) == 1 && (ntohl(address.s_addr) >> 24) == 127;
    }
    in6_addr address{};
    return ::inet_pton(AF_INET6, text.c_str(), &address) == 1 && IN6_IS_ADDR_LOOPBACK(&address);
}

} // namespace

int main(int argc, char** argv)
{
    initializeHTTPTransport();
    std::map<std::string, std::string> options;
    for (int i = 1; i < argc; ++i) {
        const std::string name = argv[i];
        if (!name.starts_with("--") || i + 1 >= argc)
            usage("unexpected argument: " + name);
        options[name] = argv[++i];
    }
    const auto take = [&](const std::string& name) -> std::optional<std::string> {
        const auto found = options.find(name);
        if (found == options.end())
            return std::nullopt;
        std::string value = found->second;
        options.erase(found);
        return value;
    };

    MacGuardDaemon::Settings settings;
    const auto root = take("--root");
    if (!root || !root->starts_with('/') || root->find_first_not_of('/') == std::string::npos)
        usage("--root must name a sandbox directory, never the machine's own root");
    settings.root = platform::RootPath(*root);

    const std::string origin = take("--service-origin").value_or("");
    if (!isLoopbackOrigin(origin))
        usage("--service-origin must be http://127.0.0.1:PORT, http://localhost:PORT or http://[::1]:PORT");
    MacAPIClient::Settings client;
    client.origin = origin;
    settings.api = std::make_shared<const MacAPIClient>(client);

    settings.dnsPort = number<std::uint16_t>("--dns-port", take("--dns-port").value_or("5300"));
    if (settings.dnsPort < 1024)
        usage("--dns-port must be 1024 or higher");

    if (const auto euid = take("--euid")) {
        const uid_t value = number<uid_t>("--euid", *euid);
        settings.effectiveUserId = [value] { return value; };
    }
    // The clean fallback resolver, for a fake upstream on this machine. Given
    // one address only, the other goes to loopback too: a sandboxed guard
    // never falls back to the public resolver.
    const auto cleanIPv4 = take("--clean-resolver");
    const auto cleanIPv6 = take("--clean-resolver-ipv6");
    if (cleanIPv4 || cleanIPv6) {
        settings.upstream.cleanIPv4 = cleanIPv4.value_or("127.0.0.1");
        settings.upstream.cleanIPv6 = cleanIPv6.value_or("::1");
        if (!isLoopbackAddress(settings.upstream.cleanIPv4, AF_INET)
            || !isLoopbackAddress(settings.upstream.cleanIPv6, AF_INET6))
            usage("--clean-resolver must be an address of 127.0.0.0/8, --clean-resolver-ipv6 ::1");
    }
    if (const auto port = take("--clean-resolver-port")) {
        settings.upstream.cleanPort = number<std::uint16_t>("--clean-resolver-port", *port);
        if (settings.upstream.cleanPort == 0)
            usage("--clean-resolver-port must not be 0");
    }

    const std::string peerCheck = take("--ipc-peer-check").value_or("own");
    if (peerCheck == "any")
        settings.ipcPeerCheck = [](int, SteadyDeadline) { return true; };
    else if (peerCheck != "own")
        usage("--ipc-peer-check is own or any");

    MacGuardDaemon::Timing& timing = settings.timing;
    if (const auto value = take("--maintenance-seconds"))
        timing.maintenanceInterval = MacGuardDaemon::Seconds(seconds("--maintenance-seconds", *value));
    if (const auto value = take("--screen-time-seconds"))
        timing.screenTimeInterval = MacGuardDaemon::Seconds(seconds("--screen-time-seconds", *value));
    if (const auto value = take("--retry-first-seconds"))
        timing.listenerRetryFirst = MacGuardDaemon::Seconds(seconds("--retry-first-seconds", *value));
    if (const auto value = take("--retry-longest-seconds"))
        timing.listenerRetryLongest = MacGuardDaemon::Seconds(seconds("--retry-longest-seconds", *value));
    if (const auto value = take("--provisioning-seconds"))
        timing.provisioningWindow = MacGuardDaemon::Seconds(seconds("--provisioning-seconds", *value));
    if (!options.empty())
        usage("unknown option: " + options.begin()->first);

    return runGuardRole(std::move(settings));
}
