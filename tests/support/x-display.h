#pragma once

// A private X server for tests that start the real desktop app: Xvfb on the
// first free display (the server picks the number itself, so suites running
// side by side never meet), optionally with a tray host that docks tray icons
// the way a desktop panel does, and the X tools' answers for the test to look
// at. Everything it started ends, by pid, when the object goes.

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <sys/types.h>

#include "support/temp-dir.h"

namespace gorvan::testing {

class XDisplay {
public:
    XDisplay();
    ~XDisplay();
    XDisplay(const XDisplay&) = delete;
    XDisplay& operator=(const XDisplay&) = delete;

    // False when no X server could be started; `problem` says why.
    bool ready() const { return m_server > 0 && !m_name.empty(); }
    const std::string& problem() const { return m_problem; }
    // The display, as ":N".
    const std::string& name() const { return m_name; }

    // Starts the tray host (trayer) and waits until its panel is up; false
    // with `problem` set when it did not come.
    bool startTrayHost();

    // Runs an X tool (xdotool, xwininfo...) on this display and gives what
    // it printed on standard output, whatever its exit status; empty when it
    // could not run or did not end within the patience.
    std::string query(const std::string& program, const std::vector<std::string>& arguments,
        std::chrono::milliseconds patience = std::chrono::seconds(30)) const;

private:
    std::vector<std::string> environment() const;

    TempDir m_home;
    pid_t m_server = -1;
    pid_t m_tray = -1;
    std::string m_name;
    std::string m_problem;
};

// Polls `condition` every tenth of a second until it holds or `patience`
// runs out; gives whether it held.
template <class Condition>
bool waitUntil(Condition condition, std::chrono::milliseconds patience)
{
    const auto deadline = std::chrono::steady_clock::now() + patience;
    for (;;) {
        if (condition())
            return true;
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

} // namespace gorvan::testing
