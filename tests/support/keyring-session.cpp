/*
 * Brings up a private session bus and a gnome-keyring-daemon serving secrets on it, in a throwaway
 * home, for one process-wide KeyringSession. start() launches the bus through startPrivateBus,
 * hands the keyring daemon its password on stdin, then polls the bus with secretServiceOwned until
 * the daemon owns the secret service name. Only after that does it point this process's
 * DBUS_SESSION_BUS_ADDRESS at the bus. The destructor stops the keyring daemon before the bus it
 * is connected to.
 */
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

#include "support/private-bus.h"

namespace gorvan::testing {

namespace {

// Opens a fresh connection to the bus at address on each call and asks the bus daemon whether the
// secret service name has an owner; failing to connect, or getting no answer within two seconds,
// counts as not owned.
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
    // Set before the static is built, so started() is true even when the constructor failed or is
    // still running.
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
    stopChild(m_keyring);
    stopChild(m_bus);
}

bool KeyringSession::start()
{
    const std::string home = m_dir.path();
    const std::string runtime = home + "/run";
    std::filesystem::create_directories(home + "/data");
    mkdir(runtime.c_str(), 0700);
    std::vector<std::string> env{"HOME=" + home, "XDG_DATA_HOME=" + home + "/data",
        "XDG_CONFIG_HOME=" + home + "/config", "XDG_RUNTIME_DIR=" + runtime, "PATH=/usr/bin:/bin"};

    const std::string address = startPrivateBus(env, m_bus);
    if (address.empty()) {
        m_problem = "dbus-daemon did not start";
        return false;
    }
    env.push_back("DBUS_SESSION_BUS_ADDRESS=" + address);

    int passwordPipe[2];
    if (pipe2(passwordPipe, O_CLOEXEC) != 0) {
        m_problem = "pipe failed";
        return false;
    }
    // The daemon reads the unlock password from its stdin, which is the pipe's read end; closing
    // the write end after the line gives it end of input.
    m_keyring = spawnChild({"/usr/bin/gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"}, env,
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
