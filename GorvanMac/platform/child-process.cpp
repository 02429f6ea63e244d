/*
 * Starts a program by path with posix_spawn, gathers what it writes to standard error through a
 * pipe, and waits for it to end. Failures to make the pipe, spawn or wait are thrown as
 * std::system_error, while the child's own failure shows only in the result.
 */
#include "platform/child-process.h"

#include <cerrno>
#include <system_error>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace gorvan::platform {

namespace {

std::vector<char*> cStrings(std::vector<std::string>& texts)
{
    std::vector<char*> out;
    out.reserve(texts.size() + 1);
    for (auto& text : texts)
        out.push_back(text.data());
    out.push_back(nullptr);
    return out;
}

struct FileActions {
    posix_spawn_file_actions_t actions;
    FileActions() { posix_spawn_file_actions_init(&actions); }
    ~FileActions() { posix_spawn_file_actions_destroy(&actions); }
};

} // namespace

ChildProcessResult runChildProcess(const std::string& program, const std::vector<std::string>& arguments,
    const std::vector<std::string>& environment)
{
    std::vector<std::string> argv{program};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<std::string> envp = environment;
    // The pointers point into argv and envp, which stay alive until the function returns.
    auto argvPointers = cStrings(argv);
    auto envPointers = cStrings(envp);

    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        throw std::system_error(errno, std::generic_category(), "pipe");

    FileActions files;
    // dup2 clears close-on-exec on the child's standard error only.
    posix_spawn_file_actions_adddup2(&files.actions, pipeFds[1], STDERR_FILENO);

    pid_t pid = 0;
    const int spawnError = ::posix_spawn(&pid, program.c_str(), &files.actions, nullptr, argvPointers.data(),
        envPointers.data());
    ::close(pipeFds[1]);
    if (spawnError != 0) {
        ::close(pipeFds[0]);
        throw std::system_error(spawnError, std::generic_category(), "posix_spawn " + program);
    }

    ChildProcessResult result;
    char buffer[4096];
    // Reads until end of file, retrying after EINTR; any other error stops reading and keeps what
    // was gathered.
    for (;;) {
        const ssize_t n = ::read(pipeFds[0], buffer, sizeof buffer);
        if (n > 0)
            result.standardError.append(buffer, static_cast<size_t>(n));
        else if (n == 0 || errno != EINTR)
            break;
    }
    ::close(pipeFds[0]);

    int wstatus = 0;
    while (::waitpid(pid, &wstatus, 0) < 0) {
        if (errno != EINTR)
            throw std::system_error(errno, std::generic_category(), "waitpid");
    }
    // A child that called exit(3) gives 3, one killed by signal 9 gives 9, anything else gives -1.
    result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : WIFSIGNALED(wstatus) ? WTERMSIG(wstatus) : -1;
    return result;
}

} // namespace gorvan::platform
