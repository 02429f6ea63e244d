#pragma once

// Running a system tool as a child process, by absolute path, with exactly the
// environment given (nothing of ours leaks into a privileged prompt).

#include <string>
#include <vector>

namespace gorvan::platform {

struct ChildProcessResult {
    // The exit status, or the number of the signal that ended the process.
    int status = 0;
    // Everything the process wrote to standard error.
    std::string standardError;
};

// Runs `program` with `arguments` and the environment entries ("NAME=value")
// and waits for it to end. Standard input and output are the caller's;
// standard error is read through a pipe. Throws std::system_error when the
// program cannot be started (missing, not executable).
ChildProcessResult runChildProcess(const std::string& program, const std::vector<std::string>& arguments,
    const std::vector<std::string>& environment);

} // namespace gorvan::platform
