#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <sys/types.h>

#include "support/temp-dir.h"

namespace gorvan::testing {

// A stand-in systemd-logind on a private D-Bus bus: the manager's session list
// and "BlockInhibited", and each session's properties, as the test sets them.
// The bus (a real dbus-daemon) and the service thread end with the object.
class FakeLogind {
public:
    struct Session {
        std::string id;   // also the last element of its object path
        std::string seat; // empty: on no seat
        std::string sessionClass = "user";
        bool active = false;
        bool lockedHint = false;
        bool idleHint = false;
        std::uint64_t idleSinceHintMonotonic = 0; // microseconds
    };

    FakeLogind();
    ~FakeLogind();
    FakeLogind(const FakeLogind&) = delete;
    FakeLogind& operator=(const FakeLogind&) = delete;

    // False when the bus or the service could not be started; `problem` says why.
    bool ready() const { return m_ready; }
    const std::string& problem() const { return m_problem; }
    const std::string& busAddress() const { return m_address; }

    void setSessions(std::vector<Session> sessions);
    void setBlockInhibited(std::string what);

    struct Service;

private:
    TempDir m_dir;
    pid_t m_bus = -1;
    std::string m_address;
    std::unique_ptr<Service> m_service;
    bool m_ready = false;
    std::string m_problem;
};

} // namespace gorvan::testing
