#include "guard-network/system-tools.h"

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <string_view>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "filtering/unicode-text.h"

extern char** environ;

namespace gorvan {

namespace {

// posix_spawn's argument vector: the tool's own name first, as every program
// expects, then the arguments; the strings stay owned by the caller.
std::vector<char*> argumentVector(const std::string& path, const std::vector<std::string>& arguments)
{
    std::vector<char*> argv;
    argv.reserve(arguments.size() + 2);
    argv.push_back(const_cast<char*>(path.c_str()));
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    return argv;
}

// What a tool prints is never a path or an argument: a NUL inside one would
// silently cut it, so such a call is refused as a tool that cannot start.
bool holdsNul(const std::string& path, const std::vector<std::string>& arguments)
{
    if (path.find('\0') != std::string::npos)
        return true;
    for (const std::string& argument : arguments)
        if (argument.find('\0') != std::string::npos)
            return true;
    return false;
}

// Waits for the child, through interruptions; its exit status, or -1 when it
// was killed by a signal or cannot be waited for.
int waitForExit(pid_t child)
{
    int status = 0;
    for (;;) {
        const pid_t done = ::waitpid(child, &status, 0);
        if (done == child)
            break;
        if (done < 0 && errno != EINTR)
            return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class SpawnActions {
public:
    SpawnActions() { m_ready = ::posix_spawn_file_actions_init(&m_actions) == 0; }
    ~SpawnActions()
    {
        if (m_ready)
            ::posix_spawn_file_actions_destroy(&m_actions);
    }
    SpawnActions(const SpawnActions&) = delete;
    SpawnActions& operator=(const SpawnActions&) = delete;

    bool ready() const { return m_ready; }
    posix_spawn_file_actions_t* get() { return &m_actions; }

private:
    posix_spawn_file_actions_t m_actions{};
    bool m_ready = false;
};

// Starts the tool with the given descriptors as its standard output and
// error (-1: inherit the guard's own). Absent when it cannot be started.
std::optional<pid_t> spawnTool(const std::string& path, const std::vector<std::string>& arguments, int out, int err)
{
    if (holdsNul(path, arguments))
        return std::nullopt;
    SpawnActions actions;
    if (!actions.ready())
        return std::nullopt;
    if (out >= 0 && ::posix_spawn_file_actions_adddup2(actions.get(), out, STDOUT_FILENO) != 0)
        return std::nullopt;
    if (err >= 0 && ::posix_spawn_file_actions_adddup2(actions.get(), err, STDERR_FILENO) != 0)
        return std::nullopt;
    // A tool never gets the guard's standard input.
    if (::posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0) != 0)
        return std::nullopt;
    std::vector<char*> argv = argumentVector(path, arguments);
    pid_t child = 0;
    if (::posix_spawn(&child, path.c_str(), actions.get(), nullptr, argv.data(), environ) != 0)
        return std::nullopt;
    return child;
}

// Everything readable from `fd` until end of file.
std::string readToEnd(int fd)
{
    std::string bytes;
    char buffer[16384];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            bytes.append(buffer, static_cast<size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        break;
    }
    return bytes;
}

} // namespace

namespace MacSystemHardening {

ToolResult runTool(const std::string& path, const std::vector<std::string>& arguments)
{
    int pipe[2];
    if (::pipe2(pipe, O_CLOEXEC) != 0)
        return {};
    // The child's copies are made by dup2, which clears close-on-exec.
    const auto child = spawnTool(path, arguments, pipe[1], pipe[1]);
    ::close(pipe[1]);
    if (!child) {
        ::close(pipe[0]);
        return {};
    }

    std::string bytes = readToEnd(pipe[0]);
    ::close(pipe[0]);

    ToolResult result;
    result.status = waitForExit(*child);
    if (unicode::isWellFormed(bytes))
        result.output = std::move(bytes);
    return result;
}

std::optional<std::string> bootTimeId()
{
    std::ifstream stat("/proc/stat");
    std::string line;
    while (std::getline(stat, line)) {
        constexpr std::string_view key = "btime ";
        if (!line.starts_with(key))
            continue;
        std::string_view digits = std::string_view(line).substr(key.size());
        while (!digits.empty() && digits.front() == ' ')
            digits.remove_prefix(1);
        while (!digits.empty() && (digits.back() == ' ' || digits.back() == '\r'))
            digits.remove_suffix(1);
        while (digits.size() > 1 && digits.front() == '0')
            digits.remove_prefix(1);
        if (digits.empty() || digits.size() > 19 || digits == "0")
            return std::nullopt;
        for (char c : digits)
            if (c < '0' || c > '9')
                return std::nullopt;
        return std::string(digits);
    }
    return std::nullopt;
}

} // namespace MacSystemHardening

void runProcess(const std::string& path, const std::vector<std::string>& arguments)
{
    const int sink = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (sink < 0)
        return;
    const auto child = spawnTool(path, arguments, sink, sink);
    ::close(sink);
    if (child)
        waitForExit(*child);
}

std::optional<std::string> toolStandardOutput(const std::string& path, const std::vector<std::string>& arguments)
{
    int pipe[2];
    if (::pipe2(pipe, O_CLOEXEC) != 0)
        return std::nullopt;
    const int sink = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (sink < 0) {
        ::close(pipe[0]);
        ::close(pipe[1]);
        return std::nullopt;
    }
    const auto child = spawnTool(path, arguments, pipe[1], sink);
    ::close(pipe[1]);
    ::close(sink);
    if (!child) {
        ::close(pipe[0]);
        return std::nullopt;
    }
    std::string bytes = readToEnd(pipe[0]);
    ::close(pipe[0]);
    waitForExit(*child);
    if (!unicode::isWellFormed(bytes))
        bytes.clear();
    return bytes;
}

void endGuardProcess(int status)
{
    std::fflush(stdout);
    std::fflush(stderr);
    ::_exit(status);
}

void bootOutGuardAndExit(const platform::RootPath& root)
{
    const std::string launchctl = root.resolve("/bin/launchctl");
    if (const auto child = spawnTool(launchctl, {"bootout", "system/pl.velocode.gorvan.guard"}, -1, -1))
        waitForExit(*child);
    endGuardProcess(0);
}

} // namespace gorvan
