/*
 * Runs Xvfb as a child that announces its display number on a pipe, and runs other X programs
 * against that display with a shared environment. readFrom bounds every pipe read by a deadline,
 * so neither the constructor nor query waits past its patience for a child that stays silent.
 * startTrayHost runs trayer, then polls query on xwininfo until the panel's window shows in the
 * tree. The destructor stops the tray host before the server.
 */
#include "support/x-display.h"

#include <cerrno>
#include <filesystem>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/private-bus.h"

namespace gorvan::testing {

namespace {

constexpr char xvfb[] = "/usr/bin/Xvfb";
constexpr char trayer[] = "/usr/bin/trayer";
constexpr char xwininfo[] = "/usr/bin/xwininfo";
constexpr auto serverPatience = std::chrono::seconds(30);
constexpr auto trayPatience = std::chrono::seconds(30);

// Reads `fd` until its end, a newline when `lineOnly`, or the deadline.
std::string readFrom(int fd, std::chrono::steady_clock::time_point deadline, bool lineOnly)
{
    std::string text;
    for (;;) {
        using std::chrono::milliseconds;
        // The poll timeout is the time left, recomputed on each pass, so interrupted or partial
        // reads never extend the deadline; once it passes, the text so far is returned.
        const auto left = std::chrono::duration_cast<milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return text;
        pollfd readable{fd, POLLIN, 0};
        const int ready = ::poll(&readable, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return text;
        char buffer[4096];
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return text;
        text.append(buffer, static_cast<size_t>(got));
        // With lineOnly it returns as soon as any newline has arrived, keeping whatever came with
        // it in the same read.
        if (lineOnly && text.find('\n') != std::string::npos)
            return text;
    }
}

} // namespace

XDisplay::XDisplay()
{
    if (!std::filesystem::exists(xvfb)) {
        m_problem = std::string(xvfb) + " is not installed (package xvfb)";
        return;
    }
    int displayPipe[2];
    if (::pipe2(displayPipe, O_CLOEXEC) != 0) {
        m_problem = "pipe failed";
        return;
    }
    // The server takes the first free display and writes its number to the
    // descriptor named; it listens on a local socket only.
    m_server = spawnChild({xvfb, "-displayfd", "1", "-screen", "0", "1280x1024x24", "-nolisten", "tcp", "-noreset"},
        {"PATH=/usr/bin:/bin", "HOME=" + m_home.path()}, -1, displayPipe[1]);
    ::close(displayPipe[1]);
    const std::string number =
        readFrom(displayPipe[0], std::chrono::steady_clock::now() + serverPatience, /*lineOnly=*/true);
    ::close(displayPipe[0]);
    // Xvfb writes a line such as "99\n", giving the name ":99"; a missing newline or an empty
    // first line counts as failure, and a server already started is then stopped.
    const auto end = number.find('\n');
    if (m_server <= 0 || end == std::string::npos || end == 0) {
        m_problem = "Xvfb did not start or named no display";
        stopChild(m_server);
        return;
    }
    m_name = ":" + number.substr(0, end);
}

XDisplay::~XDisplay()
{
    stopChild(m_tray);
    stopChild(m_server);
}

std::vector<std::string> XDisplay::environment() const
{
    // Uses the server's own home and this display's name, so every program started here talks to
    // this server.
    return {"PATH=/usr/bin:/bin", "HOME=" + m_home.path(), "DISPLAY=" + m_name, "LANG=C.UTF-8"};
}

bool XDisplay::startTrayHost()
{
    if (!ready())
        return false;
    if (!std::filesystem::exists(trayer)) {
        m_problem = std::string(trayer) + " is not installed (package trayer)";
        return false;
    }
    m_tray = spawnChild({trayer, "--edge", "top", "--align", "right", "--height", "24", "--transparent", "false"},
        environment(), -1, -1);
    // The panel is up when xwininfo's tree lists a window whose class is ("panel" "trayer").
    const bool up = waitUntil(
        [this] { return query(xwininfo, {"-root", "-tree"}).find("(\"panel\" \"trayer\")") != std::string::npos; },
        trayPatience);
    if (!up)
        m_problem = "the tray host's panel did not appear";
    return up;
}

std::string XDisplay::query(
    const std::string& program, const std::vector<std::string>& arguments, std::chrono::milliseconds patience) const
{
    int output[2];
    if (!ready() || ::pipe2(output, O_CLOEXEC) != 0)
        return {};
    std::vector<std::string> argv{program};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    pid_t tool = spawnChild(argv, environment(), -1, output[1]);
    ::close(output[1]);
    const auto deadline = std::chrono::steady_clock::now() + patience;
    const std::string text = readFrom(output[0], deadline, /*lineOnly=*/false);
    ::close(output[0]);
    // Output that stopped before the deadline means end of input or a read error, so the tool is
    // reaped; otherwise stopChild ends it, and after a failed fork it does nothing.
    if (tool > 0 && std::chrono::steady_clock::now() < deadline) {
        // Its output ended: the tool is ending too.
        int status = 0;
        ::waitpid(tool, &status, 0);
    } else {
        stopChild(tool);
    }
    return text;
}

} // namespace gorvan::testing
