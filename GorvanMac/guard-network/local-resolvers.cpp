/*
 * Lists the system's DNS servers for the guard's local queries. It reads the resolver daemon's
 * upstream file, or the resolver configuration when that file cannot be read. Each nameserver line
 * is parsed, and loopback and tunnel-scoped servers are dropped. A repeated address is listed
 * once. systemResolverReader wraps this in a callable that reads the files again on every call.
 */
#include "guard-network/local-resolvers.h"

#include <algorithm>
#include <optional>

#include "guard-network/system-hardening.h"

namespace gorvan {

namespace {

// Configuration files are small; a larger one is not read. Both are often
// links into the resolver daemon's run-time folder.
constexpr std::size_t maxConfigBytes = 65536;

std::optional<std::string> readConfig(const std::string& path)
{
    return MacSystemHardening::readFileBytes(path, maxConfigBytes, MacSystemHardening::LinkAtPath::follow);
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r';
}

// The first and second words of a line, before any comment.
std::pair<std::string_view, std::string_view> firstWords(std::string_view line)
{
    if (const auto comment = line.find_first_of("#;"); comment != std::string_view::npos)
        line = line.substr(0, comment);
    std::string_view words[2];
    // Each pass skips blanks and takes the next run of non-blank characters; a missing word comes
    // back empty.
    for (auto& word : words) {
        std::size_t start = 0;
        while (start < line.size() && isBlank(line[start]))
            ++start;
        std::size_t end = start;
        while (end < line.size() && !isBlank(line[end]))
            ++end;
        word = line.substr(start, end - start);
        line.remove_prefix(end);
    }
    return {words[0], words[1]};
}

bool isTunnel(std::string_view interface)
{
    return std::any_of(std::begin(tunnelInterfacePrefixes), std::end(tunnelInterfacePrefixes),
                       [interface](std::string_view prefix) { return interface.starts_with(prefix); });
}

} // namespace

std::vector<std::string> systemResolvers(const platform::RootPath& root)
{
    auto text = readConfig(root.resolve(resolvedUpstreamFile));
    if (!text)
        text = readConfig(root.resolve(resolverConfigFile));
    std::vector<std::string> servers;
    if (!text)
        return servers;
    std::string_view rest = *text;
    while (!rest.empty()) {
        const auto newline = rest.find('\n');
        const std::string_view line = rest.substr(0, newline);
        // A last line without a line feed is still read, and the loop ends once nothing remains.
        rest.remove_prefix(newline == std::string_view::npos ? rest.size() : newline + 1);
        const auto [keyword, address] = firstWords(line);
        if (keyword != "nameserver" || address.empty())
            continue;
        // A scoped address such as "fe80::1%utun3" splits into its host and its interface; only
        // the interface decides the tunnel test.
        const auto percent = address.find('%');
        const std::string_view host = address.substr(0, percent);
        const std::string_view interface = percent == std::string_view::npos ? "" : address.substr(percent + 1);
        // Loopback hosts and servers reached through a tunnel interface are skipped.
        if (isTunnel(interface) || host == "::1" || host.starts_with("127."))
            continue;
        // The comparison uses the full address including any scope, so the same host on two
        // interfaces is kept twice.
        if (std::find(servers.begin(), servers.end(), address) == servers.end())
            servers.emplace_back(address);
    }
    return servers;
}

LocalResolverReader systemResolverReader(platform::RootPath root)
{
    return [root = std::move(root)] { return systemResolvers(root); };
}

} // namespace gorvan
