#pragma once

#include <string>
#include <string_view>

namespace gorvan::platform {

// The original platform's absolute paths ("/Library/Application Support/Gorvan/",
// "/etc/hosts", "/usr/sbin/networksetup", ...) stay as written and are resolved
// under a root prefix: "/" in production, a temporary directory in tests.
class RootPath {
public:
    explicit RootPath(std::string root = "/");

    // resolve("/etc/hosts") under root "/tmp/gv.x" is "/tmp/gv.x/etc/hosts".
    std::string resolve(std::string_view absolutePath) const;
    const std::string& root() const { return m_root; }

private:
    std::string m_root; // without a trailing slash; empty for "/"
};

} // namespace gorvan::platform
