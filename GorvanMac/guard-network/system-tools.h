#pragma once

// Running the system's command-line tools, and the boot identifier.

#include <optional>
#include <string>
#include <vector>

namespace gorvan::MacSystemHardening {

struct ToolResult {
    int status = -1;    // exit status; -1 when the tool cannot be started
    std::string output; // standard output and error together; empty unless UTF-8
};

// Runs the tool at `path` (a file-system path, already under any root
// prefix) and reads its output to the end before waiting for it.
ToolResult runTool(const std::string& path, const std::vector<std::string>& arguments);

// The whole seconds of the kernel's boot time as decimal text; absent when
// they cannot be read.
std::optional<std::string> bootTimeId();

} // namespace gorvan::MacSystemHardening

namespace gorvan {

// Runs the tool and waits for it, discarding its output; a tool that cannot
// be started is ignored.
void runProcess(const std::string& path, const std::vector<std::string>& arguments);

} // namespace gorvan
