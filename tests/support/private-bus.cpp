/*
 * Starts helper daemons as children that die with the test process and stops them by pid;
 * startPrivateBus uses spawnChild to run dbus-daemon and reads its address back from a pipe.
 */
#include "support/private-bus.h"

#include <csignal>

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace gorvan::testing {

pid_t spawnChild(const std::vector<std::string>& argv, const std::vector<std::string>& env, int in, int out)
{
    // Everything the child needs is built before the fork: after it, only
    // async-signal-safe calls.
    std::vector<char*> args, envp;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (const auto& e : env)
        envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid != 0)
        return pid;
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    // The parent may have died before prctl took effect, in which case no death signal would ever
    // come.
    if (getppid() != parent)
        _exit(127);
    const int devnull = open("/dev/null", O_RDWR);
    dup2(in >= 0 ? in : devnull, 0);
    dup2(out >= 0 ? out : devnull, 1);
    dup2(devnull, 2);
    // Closes every inherited descriptor from 3 to 255, so within that range the program starts
    // with only the three standard ones.
    for (int fd = 3; fd < 256; ++fd)
        close(fd);
    execve(args[0], args.data(), envp.data());
    _exit(127);
}

void stopChild(pid_t& pid)
{
    if (pid <= 0)
        return;
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    pid = -1;
}

std::string startPrivateBus(const std::vector<std::string>& env, pid_t& pid)
{
    int addressPipe[2];
    if (pipe2(addressPipe, O_CLOEXEC) != 0)
        return {};
    pid = spawnChild({"/usr/bin/dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1"}, env, -1,
        addressPipe[1]);
    // With the parent's write end closed, the read loop reaches end of input if the daemon exits
    // without printing an address.
    close(addressPipe[1]);
    std::string address;
    char c;
    while (read(addressPipe[0], &c, 1) == 1 && c != '\n')
        address.push_back(c);
    close(addressPipe[0]);
    return pid < 0 ? std::string() : address;
}

} // namespace gorvan::testing
