#include "platform/machine-identity.h"

#include <fstream>

#include <limits.h>
#include <sys/utsname.h>
#include <unistd.h>

namespace gorvan::platform {

namespace {

std::string trimmed(const std::string& text)
{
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
    if (gethostname(name, sizeof name - 1) != 0 || name[0] == 0)
        return std::nullopt;
    return std::string(name);
}

std::string operatingSystemVersion()
{
    utsname system{};
    if (uname(&system) != 0)
        return {};
    return std::string(system.sysname) + " " + system.release;
}

} // namespace gorvan::platform
