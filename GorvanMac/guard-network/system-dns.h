#pragma once

// The DNS servers of the machine's network services, read and set through
// "/usr/sbin/networksetup", and the backup of what each service used before
// the guard pointed it at itself. The guard's own passes over them (take-over,
// watchdog, pause and restore) are members of the guard object
// (guard/daemon-system-dns.cpp); these are the pieces they share
// with the guard's clean-ups.
//
// Every path here is the original platform's absolute path, resolved under the
// given root prefix.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/root-path.h"

namespace gorvan {

inline constexpr std::string_view networksetupPath = "/usr/sbin/networksetup";
inline constexpr std::string_view dnsBackupFile = "/Library/Application Support/Gorvan/dns-backup.json";
// networksetup's word for "no servers set by hand": the service then uses
// those of its network.
inline constexpr std::string_view noDNSServers = "Empty";

// The arguments of one networksetup run: "-setdnsservers", the service, then
// addresses or "Empty".
using DNSCommand = std::vector<std::string>;
// Service name to its server list.
using DNSServerMap = std::map<std::string, std::vector<std::string>>;

// The enabled network services as networksetup lists them; "Wi-Fi" and
// "Ethernet" when it lists none or cannot be started. Never empty.
std::vector<std::string> networkServices(const platform::RootPath& root);

// The servers set by hand on the service, in the tool's order: the lines of
// its answer that are IPv4 or IPv6 addresses. Empty when it has none or the
// tool cannot be started.
std::vector<std::string> currentDNSServers(const platform::RootPath& root, const std::string& service);

// "127.0.0.1", then "::1" when the guard listens on IPv6 too.
std::vector<std::string> guardDNSServerList(bool includeIPv6);

// The list without the guard's addresses; ["Empty"] when nothing remains.
std::vector<std::string> withoutGuardServers(const std::vector<std::string>& servers);

// One command for each service, in list order, whose current list is not
// exactly the guard's (a service missing from the map has none).
std::vector<DNSCommand> takeOverCommands(const std::vector<std::string>& services, bool includeIPv6,
    const DNSServerMap& current);

// The backup file's content: service name to the servers it had before the
// guard. Absent when the bytes are not a JSON object of arrays of texts.
std::optional<DNSServerMap> decodeDNSBackup(std::string_view bytes);
std::string encodeDNSBackup(const DNSServerMap& backup);

// One command for every service and every backed-up name, in ascending text
// order: its backed-up servers without the guard's, or "Empty" when none
// remain or it has no entry. No bytes, or bytes that do not decode, count as
// an empty backup.
std::vector<DNSCommand> dnsRestoreCommands(const std::vector<std::string>& services,
    const std::optional<std::string>& backupBytes);

// Without a backup: "Empty" for each service, in order, that uses only the
// guard's servers or none; the others keep what they have.
std::vector<DNSCommand> restoreWithoutBackupCommands(const platform::RootPath& root,
    const std::vector<std::string>& services);

// The backup file as it stands on disk.
struct DNSBackupFile {
    bool exists = false;
    // Absent when it does not exist or cannot be read.
    std::optional<std::string> bytes;
};
DNSBackupFile readDNSBackupFile(const platform::RootPath& root);

// Gives every service back its servers: from the backup when the file can be
// read, otherwise only the services left on the guard's servers are cleared.
void restoreSystemDNS(const platform::RootPath& root);

void runDNSCommands(const platform::RootPath& root, const std::vector<DNSCommand>& commands);

// The machine's effective DNS servers: the "nameserver" addresses of
// "/etc/resolv.conf" under the root, in order. Absent when it cannot be read.
std::optional<std::vector<std::string>> globalDNSServers(const platform::RootPath& root);

} // namespace gorvan
