/*
 * Starts a test's child program with posix_spawn, reading from /dev/null and writing both output
 * streams to the log file. The constructor records the pid, or -1 when the spawn fails, and every
 * other member does nothing for a child that never started. `waitForExit` polls until the child is
 * reaped and keeps its status in `m_status`. Once that status is set, `signal` and the destructor
 * leave the pid alone, since it may then belong to another process. A child still running when the
 * object goes is killed and reaped.
 */
#include "support/child-process.h"

#include <csignal>
#include <fstream>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace gorvan::testing {

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& arguments, std::string errorLog,
    std::optional<std::vector<std::string>> environment)
    : m_errorLog(std::move(errorLog))
{
    // The pointers point into the strings of `environment`, a by-value copy that outlives the
    // spawn call, so the entries stay valid and writable.
    std::vector<char*> envp;
    if (environment) {
        for (std::string& entry : *environment)
            envp.push_back(entry.data());
        envp.push_back(nullptr);
    }
    std::vector<char*> argv;
    // The program path also serves as argv[0]; the casts are only there because posix_spawn takes
    // non-const pointers.
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // O_APPEND makes several children or runs that share one log add to its end rather than
    // overwrite it.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, m_errorLog.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    // File actions run in order, so standard output is already the log when it is copied onto
    // standard error.
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    // The child starts with no signal blocked, whatever the test's threads do.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
    char** const env = environment ? envp.data() : environ;
    // posix_spawn returns an error number rather than setting errno; on failure `started()`
    // becomes false.
    if (posix_spawn(&m_pid, program.c_str(), &actions, &attributes, argv.data(), env) != 0)
        m_pid = -1;
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
}

ChildProcess::~ChildProcess()
{
    if (m_pid > 0 && !m_status) {
        ::kill(m_pid, SIGKILL);
        int status = 0;
        ::waitpid(m_pid, &status, 0);
    }
}

void ChildProcess::signal(int number) const
{
    if (m_pid > 0 && !m_status)
        ::kill(m_pid, number);
}

std::optional<int> ChildProcess::waitForExit(std::chrono::milliseconds patience)
{
    // A child that never started reports the same absent status as one still running.
    if (m_status || m_pid <= 0)
        return m_status;
    const auto deadline = std::chrono::steady_clock::now() + patience;
    for (;;) {
        int status = 0;
        const pid_t done = ::waitpid(m_pid, &status, WNOHANG);
        if (done == m_pid) {
            // Without WUNTRACED, waitpid only reports an exit or a death by signal, and a death by
            // signal becomes -1.
            m_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            return m_status;
        }
        // The deadline is checked after a poll, so a zero patience still looks once. Each retry
        // sleeps 10 ms.
        if (std::chrono::steady_clock::now() > deadline)
            return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

std::string ChildProcess::errorOutput() const
{
    // Reads the whole log anew on each call; a log that was never created gives an empty string.
    std::ifstream in(m_errorLog, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return std::move(out).str();
}

} // namespace gorvan::testing
