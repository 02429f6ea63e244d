#pragma once

// A program started for a test, with its standard error kept in a file, that
// the test signals and waits for. Killed when the object goes.

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

namespace gorvan::testing {

class ChildProcess {
public:
    // Runs the program with the arguments; its standard output and error go
    // to the file `errorLog`. It gets exactly `environment` ("NAME=value")
    // when one is given, this process's environment otherwise.
    ChildProcess(const std::string& program, const std::vector<std::string>& arguments, std::string errorLog,
        std::optional<std::vector<std::string>> environment = std::nullopt);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool started() const { return m_pid > 0; }
    void signal(int number) const;
    // The exit status once it exited (-1 when killed by a signal); absent when
    // it is still running after `patience`.
    std::optional<int> waitForExit(std::chrono::milliseconds patience = std::chrono::seconds(30));
    // What it wrote so far.
    std::string errorOutput() const;

private:
    pid_t m_pid = -1;
    std::string m_errorLog;
    std::optional<int> m_status;
};

} // namespace gorvan::testing
