/*
 * Reads and sets the DNS servers of network services through networksetup under the root prefix,
 * and builds the command lists that point them at the guard on loopback or put them back. Each
 * DNSCommand is the argument list of one networksetup run: "-setdnsservers", the service name,
 * then the servers. A backup maps each service to its servers as JSON. Restore uses that backup
 * when its file can be read; otherwise it clears only services left with nothing but the guard's
 * servers. globalDNSServers separately reads the nameserver lines of the resolver configuration.
 */
#include "guard-network/system-dns.h"

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <set>

#include <arpa/inet.h>

#include "guard-network/local-resolvers.h"
#include "guard-network/system-hardening.h"
#include "guard-network/system-tools.h"
#include "model/json-read.h"

namespace gorvan {

namespace {

// Only these exact spellings count as the guard's, so an expanded form of ::1 would be treated as
// a foreign server.
constexpr std::string_view guardIPv4 = "127.0.0.1";
constexpr std::string_view guardIPv6 = "::1";

bool isGuardServer(std::string_view server)
{
    return server == guardIPv4 || server == guardIPv6;
}

// Unlike a trim of spaces only, this also strips CR and LF.
std::string_view trimmed(std::string_view text)
{
    constexpr std::string_view blanks = " \t\r\n";
    const auto start = text.find_first_not_of(blanks);
    if (start == std::string_view::npos)
        return {};
    return text.substr(start, text.find_last_not_of(blanks) - start + 1);
}

// The trimmed, non-empty lines of a tool's output.
std::vector<std::string_view> outputLines(std::string_view text)
{
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const auto end = text.find_first_of("\r\n");
        const std::string_view line = trimmed(text.substr(0, end));
        if (!line.empty())
            lines.push_back(line);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    }
    return lines;
}

// Sixteen bytes hold either address family. Text such as a sentence fails both parses.
bool isIPAddress(const std::string& text)
{
    unsigned char address[16];
    return ::inet_pton(AF_INET, text.c_str(), address) == 1 || ::inet_pton(AF_INET6, text.c_str(), address) == 1;
}

constexpr std::string_view setServers = "-setdnsservers";

} // namespace

// The two defaults are used when the tool fails or lists no enabled service.
std::vector<std::string> networkServices(const platform::RootPath& root)
{
    const auto output = toolStandardOutput(root.resolve(networksetupPath), {"-listallnetworkservices"});
    std::vector<std::string> services;
    if (output) {
        // The tool's first line explains that an asterisk marks a disabled
        // service, and so holds one itself.
        for (const std::string_view line : outputLines(*output))
            if (line.find('*') == std::string_view::npos)
                services.emplace_back(line);
    }
    if (services.empty())
        return {"Wi-Fi", "Ethernet"};
    return services;
}

std::vector<std::string> currentDNSServers(const platform::RootPath& root, const std::string& service)
{
    const auto output = toolStandardOutput(root.resolve(networksetupPath), {"-getdnsservers", service});
    std::vector<std::string> servers;
    if (!output)
        return servers;
    // Without servers set by hand the tool answers with a sentence instead.
    for (const std::string_view line : outputLines(*output)) {
        std::string server(line);
        if (isIPAddress(server))
            servers.push_back(std::move(server));
    }
    return servers;
}

// IPv4 comes first; takeOverCommands compares lists in this order.
std::vector<std::string> guardDNSServerList(bool includeIPv6)
{
    if (includeIPv6)
        return {std::string(guardIPv4), std::string(guardIPv6)};
    return {std::string(guardIPv4)};
}

std::vector<std::string> withoutGuardServers(const std::vector<std::string>& servers)
{
    std::vector<std::string> kept;
    std::copy_if(servers.begin(), servers.end(), std::back_inserter(kept),
        [](const std::string& server) { return !isGuardServer(server); });
    if (kept.empty())
        kept.emplace_back(noDNSServers);
    return kept;
}

std::vector<DNSCommand> takeOverCommands(const std::vector<std::string>& services, bool includeIPv6,
    const DNSServerMap& current)
{
    const std::vector<std::string> wanted = guardDNSServerList(includeIPv6);
    std::vector<DNSCommand> commands;
    for (const std::string& service : services) {
        const auto found = current.find(service);
        if (found != current.end() && found->second == wanted)
            continue;
        DNSCommand command{std::string(setServers), service};
        command.insert(command.end(), wanted.begin(), wanted.end());
        commands.push_back(std::move(command));
    }
    return commands;
}

// One value that is not an array of strings rejects the whole backup, not just that service.
std::optional<DNSServerMap> decodeDNSBackup(std::string_view bytes)
{
    const auto document = json::parse(bytes);
    if (!document || !document->is_object())
        return std::nullopt;
    DNSServerMap backup;
    for (const auto& [service, servers] : document->items()) {
        if (!servers.is_array())
            return std::nullopt;
        std::vector<std::string>& list = backup[service];
        for (const Json& server : servers) {
            if (!server.is_string())
                return std::nullopt;
            list.push_back(server.get<std::string>());
        }
    }
    return backup;
}

// Produces the JSON object that decodeDNSBackup reads back.
std::string encodeDNSBackup(const DNSServerMap& backup)
{
    Json document = Json::object();
    for (const auto& [service, servers] : backup)
        document[service] = servers;
    return json::dump(document);
}

std::vector<DNSCommand> dnsRestoreCommands(const std::vector<std::string>& services,
    const std::optional<std::string>& backupBytes)
{
    DNSServerMap backup;
    if (backupBytes)
        backup = decodeDNSBackup(*backupBytes).value_or(DNSServerMap{});

    // std::string orders by unsigned bytes: for UTF-8, the order of the
    // Unicode scalars.
    std::set<std::string> names(services.begin(), services.end());
    for (const auto& [service, servers] : backup)
        names.insert(service);

    std::vector<DNSCommand> commands;
    for (const std::string& name : names) {
        DNSCommand command{std::string(setServers), name};
        if (const auto found = backup.find(name); found != backup.end())
            for (const std::string& server : found->second)
                if (!server.empty() && !isGuardServer(server))
                    command.push_back(server);
        // A size of 2 means only the flag and the name, so no server survived.
        if (command.size() == 2)
            command.emplace_back(noDNSServers);
        commands.push_back(std::move(command));
    }
    return commands;
}

// A service with no servers set, or whose query failed, also reduces to noDNSServers and is
// cleared. A service with any foreign server is left alone.
std::vector<DNSCommand> restoreWithoutBackupCommands(const platform::RootPath& root,
    const std::vector<std::string>& services)
{
    const std::vector<std::string> nothingElse{std::string(noDNSServers)};
    std::vector<DNSCommand> commands;
    for (const std::string& service : services)
        if (withoutGuardServers(currentDNSServers(root, service)) == nothingElse)
            commands.push_back({std::string(setServers), service, std::string(noDNSServers)});
    return commands;
}

// Only a not-found status means absent. Any other status, errors included, counts as present, even
// when the read then yields no bytes.
DNSBackupFile readDNSBackupFile(const platform::RootPath& root)
{
    const std::string path = root.resolve(dnsBackupFile);
    std::error_code error;
    const auto status = std::filesystem::status(path, error);
    if (status.type() == std::filesystem::file_type::not_found)
        return {};
    return {true, MacSystemHardening::readFileBytes(path, MacSystemHardening::maxStateFileBytes)};
}

// A present but unreadable backup has no bytes, so it takes the no-backup path.
void restoreSystemDNS(const platform::RootPath& root)
{
    const std::vector<std::string> services = networkServices(root);
    const DNSBackupFile backup = readDNSBackupFile(root);
    runDNSCommands(root,
        backup.bytes ? dnsRestoreCommands(services, backup.bytes) : restoreWithoutBackupCommands(root, services));
}

// Commands run in order, and each run's result is ignored.
void runDNSCommands(const platform::RootPath& root, const std::vector<DNSCommand>& commands)
{
    const std::string tool = root.resolve(networksetupPath);
    for (const DNSCommand& command : commands)
        runProcess(tool, command);
}

std::optional<std::vector<std::string>> globalDNSServers(const platform::RootPath& root)
{
    // Often a link to the resolver daemon's own file.
    const auto text = MacSystemHardening::readFileBytes(root.resolve(resolverConfigFile),
        MacSystemHardening::maxStateFileBytes, MacSystemHardening::LinkAtPath::follow);
    if (!text)
        return std::nullopt;
    std::vector<std::string> servers;
    std::string_view lines = *text;
    while (!lines.empty()) {
        const std::size_t end = lines.find('\n');
        std::string_view rest = lines.substr(0, end);
        lines.remove_prefix(end == std::string_view::npos ? lines.size() : end + 1);
        if (const auto comment = rest.find_first_of("#;"); comment != std::string_view::npos)
            rest = rest.substr(0, comment);
        rest = trimmed(rest);
        constexpr std::string_view keyword = "nameserver";
        if (!rest.starts_with(keyword) || rest.size() == keyword.size()
            || (rest[keyword.size()] != ' ' && rest[keyword.size()] != '\t'))
            continue;
        rest = trimmed(rest.substr(keyword.size()));
        rest = rest.substr(0, rest.find_first_of(" \t"));
        if (!rest.empty())
            servers.emplace_back(rest);
    }
    return servers;
}

} // namespace gorvan
