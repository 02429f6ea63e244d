#pragma once

// How the guard runs the system's command-line tools, reads the boot it runs
// in, and ends its own process.
//
// Tool paths are file-system paths: callers resolve the original platform's
// absolute paths ("/sbin/pfctl") under their root prefix first, as they do for
// writeRootOnlyFile. No shell is involved: the arguments reach the tool as
// they are, whatever characters they hold.

#include <optional>
#include <string>
#include <vector>

#include "platform/root-path.h"

namespace gorvan::MacSystemHardening {

struct ToolResult {
    // The tool's exit status; -1 when it could not be started (or did not end
    // by exiting).
    int status = -1;
    // Everything the tool wrote to its standard output and standard error,
    // interleaved as written; empty when nothing was written, when the bytes
    // are not valid UTF-8, or when the tool could not be started.
    std::string output;

    bool operator==(const ToolResult&) const = default;
};

// Runs the tool and reads its combined output to the end before waiting for
// it, so a tool that prints more than a pipe holds cannot block. Blocks the
// calling thread until the tool has ended.
ToolResult runTool(const std::string& path, const std::vector<std::string>& arguments);

// The kernel's boot time in whole seconds as decimal text: the same for the
// whole of one boot, different after a restart. Absent when it cannot be read.
std::optional<std::string> bootTimeId();

} // namespace gorvan::MacSystemHardening

namespace gorvan {

// Runs the tool for its effect and waits until it has ended. Its output is
// discarded; a tool that cannot be started is ignored.
void runProcess(const std::string& path, const std::vector<std::string>& arguments);

// Runs the tool for what it prints on its standard output, read to the end
// before waiting for it; its standard error is discarded and its exit status
// not looked at. Absent when the tool cannot be started; empty when the
// output is not valid UTF-8.
std::optional<std::string> toolStandardOutput(const std::string& path, const std::vector<std::string>& arguments);

// Ends the running guard with `status`. Standard error is flushed first and no
// static destructor runs: other threads of the guard may still be working.
[[noreturn]] void endGuardProcess(int status);

// Unloads the guard's own launchd job ("/bin/launchctl" under the root, its
// output going to the guard's own standard output and error), waits for it
// and ends the process with status 0, also when launchctl cannot be started.
[[noreturn]] void bootOutGuardAndExit(const platform::RootPath& root);

} // namespace gorvan
