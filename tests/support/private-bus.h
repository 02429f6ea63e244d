#pragma once

#include <string>
#include <vector>

#include <sys/types.h>

namespace gorvan::testing {

// Starts a program with the given stdin/stdout descriptors (-1: /dev/null) and
// environment; the child dies with the test process. -1 when fork failed.
pid_t spawnChild(const std::vector<std::string>& argv, const std::vector<std::string>& env, int in, int out);

// Ends a child started above (SIGTERM, then reaped) and sets pid to -1.
void stopChild(pid_t& pid);

// Starts a private dbus-daemon with a session configuration in the given
// environment; gives its address, or empty when it did not start (pid is then
// still set when the process was started, for stopChild).
std::string startPrivateBus(const std::vector<std::string>& env, pid_t& pid);

} // namespace gorvan::testing
