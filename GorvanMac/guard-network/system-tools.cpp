#include "guard-network/system-tools.h"

#include <cerrno>
#include <fstream>
#include <sstream>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "filtering/unicode-text.h"

extern char** environ;

namespace gorvan {

namespace {

std::vector<char*> argvOf(const std::string& path, const std::vector<std::string>& arguments)
{
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(path.c_str()));
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    return argv;
}

// Spawns with standard output and error on `outputFd`; -1 when it fails.
pid_t spawn(const std::string& path, const std::vector<std::string>& arguments, int outputFd)
{
    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0)
        return -1;
    posix_spawn_file_actions_adddup2(&actions, outputFd, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, outputFd, STDERR_FILENO);
    std::vector<char*> argv = argvOf(path, arguments);
    pid_t pid = -1;
    const int failed = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return failed == 0 ? pid : -1;
}

int waitFor(pid_t pid)
{
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0)
        if (errno != EINTR)
            return -1;
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
}

} // namespace

namespace MacSystemHardening {

ToolResult runTool(const std::string& path, const std::vector<std::string>& arguments)
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return {};
    const pid_t pid = spawn(path, arguments, fds[1]);
    ::close(fds[1]);
    if (pid < 0) {
        ::close(fds[0]);
        return {};
    }
    std::string output;
    char buffer[8192];
    for (;;) {
        const ssize_t got = ::read(fds[0], buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        output.append(buffer, static_cast<size_t>(got));
    }
    ::close(fds[0]);
    ToolResult result{waitFor(pid), std::move(output)};
    if (!unicode::isWellFormed(result.output))
        result.output.clear();
    return result;
}

std::optional<std::string> bootTimeId()
{
    std::ifstream stat("/proc/stat");
    std::string line;
    while (std::getline(stat, line)) {
        std::istringstream fields(line);
        std::string key;
        long long seconds = 0;
        if (fields >> key && key == "btime" && fields >> seconds)
            return seconds > 0 ? std::optional(std::to_string(seconds)) : std::nullopt;
    }
    return std::nullopt;
}

} // namespace MacSystemHardening

void runProcess(const std::string& path, const std::vector<std::string>& arguments)
{
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null < 0)
        return;
    const pid_t pid = spawn(path, arguments, null);
    ::close(null);
    if (pid >= 0)
        waitFor(pid);
}

} // namespace gorvan
