/*
 * Reads the machine's identity: the machine ID and the pretty host name from files looked up
 * through RootPath, the kernel host name, and the kernel name and release from uname. Each lookup
 * returns absent or empty when its source is unreadable or blank. computerName falls back to the
 * host name.
 */
#include "platform/machine-identity.h"

#include <fstream>
#include <string_view>

#include <limits.h>
#include <sys/utsname.h>
#include <unistd.h>

namespace gorvan::platform {

namespace {

std::string trimmed(const std::string& text)
{
    // Space, tab, CR and LF are stripped from both ends; an all-whitespace string becomes empty.
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return {};
    const auto last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

} // namespace

std::optional<std::string> platformIdentifier(const RootPath& root)
{
    std::ifstream in(root.resolve("/etc/machine-id"));
    std::string line;
    // Only the first line of the file is used.
    if (!in || !std::getline(in, line))
        return std::nullopt;
    line = trimmed(line);
    if (line.empty())
        return std::nullopt;
    return line;
}

std::optional<std::string> localHostName()
{
    char name[HOST_NAME_MAX + 1] = {};
    // One byte is held back so the name stays terminated even if gethostname truncates it.
    if (gethostname(name, sizeof name - 1) != 0 || name[0] == 0)
        return std::nullopt;
    return std::string(name);
}

namespace {

// A value of the environment-style file: quotes around it removed, and a
// backslash keeps the character after it.
std::string unquoted(std::string value)
{
    char quote = 0;
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
        quote = value.front();
        value = value.substr(1, value.size() - 2);
    }
    // Single quotes keep the text literal; double-quoted or bare text has backslash escapes
    // removed, so "Kid\'s PC" in double quotes becomes Kid's PC.
    if (quote == '\'')
        return value;
    std::string out;
    out.reserve(value.size());
    for (size_t i = 0; i < value.size(); ++i) {
        // A lone backslash at the very end is kept as it is.
        if (value[i] == '\\' && i + 1 < value.size())
            ++i;
        out += value[i];
    }
    return out;
}

} // namespace

std::optional<std::string> computerName(const RootPath& root)
{
    std::ifstream in(root.resolve("/etc/machine-info"));
    constexpr std::string_view key = "PRETTY_HOSTNAME=";
    std::string line;
    while (in && std::getline(in, line)) {
        const std::string entry = trimmed(line);
        // The key must open the trimmed line; the first entry with a nonblank value wins.
        if (entry.compare(0, key.size(), key) != 0)
            continue;
        const std::string name = trimmed(unquoted(trimmed(entry.substr(key.size()))));
        if (!name.empty())
            return name;
    }
    return localHostName();
}

std::string operatingSystemVersion()
{
    utsname system{};
    if (uname(&system) != 0)
        return {};
    // Kernel name and release, joined by a space; empty if uname fails.
    return std::string(system.sysname) + " " + system.release;
}

} // namespace gorvan::platform
