// Runs one GoogleTest binary for CTest (the binary, then its arguments) and
// fails the run when the binary ended before GoogleTest finished its own run,
// whatever its exit status. A path of the code under test that ends the
// process, such as a clean-up's `_exit(0)`, would otherwise end a test in its
// middle and still count as a pass.
//
// GoogleTest creates the file named by TEST_PREMATURE_EXIT_FILE when its run
// starts and removes it when the run is over, so a file still there after
// the binary is gone means it never reached its summary.

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

volatile sig_atomic_t child = 0;

// CTest ends a test that ran out of time by signalling this process: the
// test binary must go with it.
void passOn(int signal)
{
    if (child > 0)
        ::kill(child, signal);
}

std::string privateFolder()
{
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/gorvan-test-XXXXXX";
    if (!::mkdtemp(pattern.data()))
        return {};
    return pattern;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s TEST-BINARY [ARGUMENTS...]\n", argv[0]);
        return 2;
    }
    const std::string folder = privateFolder();
    if (folder.empty()) {
        std::fprintf(stderr, "gorvan-test-runner: cannot make a temporary folder: %s\n", std::strerror(errno));
        return 2;
    }
    const std::string marker = folder + "/running";

    struct sigaction forward {};
    forward.sa_handler = passOn;
    sigemptyset(&forward.sa_mask);
    for (const int signal : {SIGTERM, SIGINT, SIGHUP, SIGQUIT})
        ::sigaction(signal, &forward, nullptr);

    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid < 0) {
        std::fprintf(stderr, "gorvan-test-runner: cannot start %s: %s\n", argv[1], std::strerror(errno));
        ::rmdir(folder.c_str());
        return 2;
    }
    if (pid == 0) {
        // Should this runner be killed outright, the test binary goes too.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent)
            ::_exit(127);
        ::setenv("TEST_PREMATURE_EXIT_FILE", marker.c_str(), 1);
        ::execv(argv[1], argv + 1);
        std::fprintf(stderr, "gorvan-test-runner: cannot run %s: %s\n", argv[1], std::strerror(errno));
        ::_exit(127);
    }
    child = pid;

    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    struct stat info {};
    const bool endedEarly = ::stat(marker.c_str(), &info) == 0;
    ::unlink(marker.c_str());
    ::rmdir(folder.c_str());

    if (WIFSIGNALED(status)) {
        // Reported as the same signal, so that CTest names the crash.
        const int signal = WTERMSIG(status);
        std::signal(signal, SIG_DFL);
        ::raise(signal);
        return 128 + signal;
    }
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 1;
    if (endedEarly) {
        std::fprintf(stderr,
            "gorvan-test-runner: %s ended with status %d before GoogleTest finished its run: counted as failed\n",
            argv[1], code);
        return code != 0 ? code : 1;
    }
    return code;
}
