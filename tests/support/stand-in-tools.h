#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "support/temp-dir.h"

namespace gorvan::testing {

// Small /bin/sh scripts standing in for the system's tools inside a sandbox
// root. Every stand-in first records its call in one log, then runs its body.
class StandInTools {
public:
    // `root` must need no shell quoting (a TempDir path does not).
    explicit StandInTools(std::string root);

    // An executable script at root + absolutePath (directories created) that
    // records the call and then runs `body`, where "$@" are its arguments.
    // Bodies may write ROOT for the root prefix.
    void add(std::string_view absolutePath, std::string_view body = "exit 0") const;

    // Every call so far, in order: the path it was run as (root prefix
    // removed), then its arguments.
    std::vector<std::vector<std::string>> calls() const;
    // The paths of the calls so far, in order.
    std::vector<std::string> programs() const;
    // The argument lists of one program's calls.
    std::vector<std::vector<std::string>> callsOf(std::string_view absolutePath) const;

private:
    std::string m_root;
    std::string m_log;
};

// Shorthands over a TempDir root:
//     installStandInTool(root, "/usr/sbin/networksetup", "sleep 0.3");
//     toolCalls(root) == {{"/sbin/pfctl", "-a", "com.apple/250.GorvanGuard", "-F", "all"}}
void installStandInTool(const TempDir& root, const std::string& absolutePath, const std::string& body = "");
std::vector<std::vector<std::string>> toolCalls(const TempDir& root);

} // namespace gorvan::testing
