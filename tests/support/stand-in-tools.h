#pragma once

// Stand-in executables for the system tools, under a sandbox root. Each call
// appends one line to "<root>/tool-calls.log": the tool's absolute path as
// the guard knows it, then its arguments, each ended by a NUL byte.
//
//     TempDir root;
//     installStandInTool(root, "/sbin/pfctl");
//     installStandInTool(root, "/usr/sbin/networksetup", "sleep 0.3");
//     ... toolCalls(root) == {{"/sbin/pfctl", "-a", "com.apple/250.GorvanGuard", "-F", "all"}}

#include <string>
#include <vector>

#include "support/temp-dir.h"

namespace gorvan::testing {

// Writes an executable shell script at `absolutePath` under the root that
// records its call, then runs `then` (shell text; may print or exit).
void installStandInTool(const TempDir& root, const std::string& absolutePath, const std::string& then = "");

// Every recorded call, in order: path first, then the arguments.
std::vector<std::vector<std::string>> toolCalls(const TempDir& root);

} // namespace gorvan::testing
