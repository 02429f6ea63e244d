#include "support/keyring-session.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gio/gio.h>

namespace gorvan::testing {

namespace {

// Starts a program with the given stdin/stdout descriptors (-1: /dev/null) and
// environment; the child dies with the test process.
pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env, int in, int out)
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
    if (getppid() != parent)
        _exit(127);
    const int devnull = open("/dev/null", O_RDWR);
    dup2(in >= 0 ? in : devnull, 0);
    dup2(out >= 0 ? out : devnull, 1);
    dup2(devnull, 2);
    for (int fd = 3; fd < 256; ++fd)
        close(fd);
    execve(args[0], args.data(), envp.data());
    _exit(127);
}

void stop(pid_t& pid)
{
    if (pid <= 0)
        return;
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    pid = -1;
}

bool secretServiceOwned(const std::string& address)
{
    GError* error = nullptr;
    GDBusConnection* bus = g_dbus_connection_new_for_address_sync(address.c_str(),
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    if (!bus) {
        g_clear_error(&error);
        return false;
    }
    GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
        "org.freedesktop.DBus", "NameHasOwner", g_variant_new("(s)", "org.freedesktop.secrets"),
        G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, &error);
    gboolean owned = FALSE;
    if (reply) {
        g_variant_get(reply, "(b)", &owned);
        g_variant_unref(reply);
    }
    g_clear_error(&error);
    g_dbus_connection_close_sync(bus, nullptr, nullptr);
    g_object_unref(bus);
    return owned;
}

} // namespace

namespace {
std::atomic<bool> sessionStarted{false};
}

KeyringSession& KeyringSession::shared()
{
    sessionStarted = true;
    static KeyringSession session;
    return session;
}

bool KeyringSession::started()
{
    return sessionStarted;
}

KeyringSession::KeyringSession()
{
    m_ready = start();
}

KeyringSession::~KeyringSession()
{
    stop(m_keyring);
    stop(m_bus);
}

bool KeyringSession::start()
{
    const std::string home = m_dir.path();
    const std::string runtime = home + "/run";
    std::filesystem::create_directories(home + "/data");
    mkdir(runtime.c_str(), 0700);
    std::vector<std::string> env{"HOME=" + home, "XDG_DATA_HOME=" + home + "/data",
        "XDG_CONFIG_HOME=" + home + "/config", "XDG_RUNTIME_DIR=" + runtime, "PATH=/usr/bin:/bin"};

    int addressPipe[2];
    if (pipe2(addressPipe, O_CLOEXEC) != 0) {
        m_problem = "pipe failed";
        return false;
    }
    m_bus = spawn({"/usr/bin/dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1"}, env, -1,
        addressPipe[1]);
    close(addressPipe[1]);
    std::string address;
    char c;
    while (read(addressPipe[0], &c, 1) == 1 && c != '\n')
        address.push_back(c);
    close(addressPipe[0]);
    if (m_bus < 0 || address.empty()) {
        m_problem = "dbus-daemon did not start";
        return false;
    }
    env.push_back("DBUS_SESSION_BUS_ADDRESS=" + address);

    int passwordPipe[2];
    if (pipe2(passwordPipe, O_CLOEXEC) != 0) {
        m_problem = "pipe failed";
        return false;
    }
    m_keyring = spawn({"/usr/bin/gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"}, env,
        passwordPipe[0], -1);
    close(passwordPipe[0]);
    // The empty password, as one empty line: with no line at all the daemon
    // creates no login keyring and every write finds no default collection.
    const ssize_t written = write(passwordPipe[1], "\n", 1);
    close(passwordPipe[1]);
    if (written != 1) {
        m_problem = "could not pass the keyring password";
        return false;
    }

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (!secretServiceOwned(address)) {
        if (std::chrono::steady_clock::now() > deadline) {
            m_problem = "gnome-keyring-daemon did not take the secret service name";
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
    return true;
}

} // namespace gorvan::testing
