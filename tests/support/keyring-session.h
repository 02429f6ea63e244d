#pragma once

#include <string>
#include <sys/types.h>

#include "support/temp-dir.h"

namespace gorvan::testing {

// A private D-Bus session with a real gnome-keyring, unlocked with an empty
// password, for tests of the secret store. Started once per test process on
// first use and ended (both daemons, by their pids) when the process exits;
// DBUS_SESSION_BUS_ADDRESS of this process points at it meanwhile.
class KeyringSession {
public:
    static KeyringSession& shared();
    // Whether shared() has been called in this process.
    static bool started();

    // False when the daemons could not be started; `problem` says why.
    bool ready() const { return m_ready; }
    const std::string& problem() const { return m_problem; }

    KeyringSession(const KeyringSession&) = delete;
    KeyringSession& operator=(const KeyringSession&) = delete;
    ~KeyringSession();

private:
    KeyringSession();
    bool start();

    TempDir m_dir;
    pid_t m_bus = -1;
    pid_t m_keyring = -1;
    bool m_ready = false;
    std::string m_problem;
};

} // namespace gorvan::testing
