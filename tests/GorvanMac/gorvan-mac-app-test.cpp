// The desktop app as a person starts it: the product executable on a private
// X server with a tray host, in a sandbox home with its own D-Bus sessions,
// its service traffic sent to a closed loopback port. It must show its main
// window, dock its tray icon whose click drops the panel down, hand a second
// start over to itself and end cleanly when the session ends it.

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/child-process.h"
#include "support/keyring-session.h"
#include "support/private-bus.h"
#include "support/temp-dir.h"
#include "support/x-display.h"

using namespace gorvan::testing;

namespace {

constexpr char xdotool[] = "/usr/bin/xdotool";
constexpr char xwininfo[] = "/usr/bin/xwininfo";
constexpr auto patience = std::chrono::seconds(60);
// What the app's windows are called, and the class X gives every window of
// the executable.
constexpr char title[] = "YoPimo";
constexpr char appClass[] = "(\"GorvanMac\" \"GorvanMac\")";

struct XWindow {
    std::string id;
    int width = 0;
    int height = 0;
    bool overrideRedirect = false;
};

int fieldOf(const std::string& info, const std::string& label)
{
    const auto at = info.find(label);
    return at == std::string::npos ? 0 : std::atoi(info.c_str() + at + label.size());
}

// The windows on screen titled exactly `name`.
std::vector<XWindow> visibleWindows(const XDisplay& x, const std::string& name)
{
    std::vector<XWindow> windows;
    std::istringstream ids(x.query(xdotool, {"search", "--onlyvisible", "--name", "^" + name + "$"}));
    for (std::string id; std::getline(ids, id);) {
        const std::string info = x.query(xwininfo, {"-id", id});
        if (info.find("Map State: IsViewable") == std::string::npos)
            continue;
        windows.push_back({id, fieldOf(info, "Width: "), fieldOf(info, "Height: "),
            info.find("Override Redirect State: yes") != std::string::npos});
    }
    return windows;
}

std::optional<XWindow> mainWindow(const XDisplay& x)
{
    for (const XWindow& w : visibleWindows(x, title))
        if (!w.overrideRedirect && w.width >= 780 && w.height >= 560)
            return w;
    return std::nullopt;
}

std::optional<XWindow> trayPanel(const XDisplay& x)
{
    for (const XWindow& w : visibleWindows(x, title))
        if (w.overrideRedirect && w.width == 300)
            return w;
    return std::nullopt;
}

// The app's window inside the tray host's panel: its docked tray icon.
std::optional<std::string> dockedTrayIcon(const XDisplay& x)
{
    std::istringstream tree(x.query(xwininfo, {"-root", "-tree"}));
    // The panel's subtree: the lines indented deeper than the panel's own.
    size_t panelIndent = std::string::npos;
    for (std::string line; std::getline(tree, line);) {
        const size_t indent = line.find_first_not_of(' ');
        if (indent == std::string::npos)
            continue;
        if (line.find("(\"panel\" \"trayer\")") != std::string::npos) {
            panelIndent = indent;
            continue;
        }
        if (panelIndent != std::string::npos && indent <= panelIndent)
            panelIndent = std::string::npos;
        if (panelIndent != std::string::npos && line.find(appClass) != std::string::npos)
            return line.substr(indent, line.find(' ', indent) - indent);
    }
    return std::nullopt;
}

// A loopback port bound but never listening: a connection to it is refused
// at once, and nothing else can take the port while the test runs.
class ClosedPort {
public:
    ClosedPort()
        : m_fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0))
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (m_fd >= 0 && ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0
            && ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
            m_port = ntohs(address.sin_port);
    }
    ~ClosedPort()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    int port() const { return m_port; }

private:
    int m_fd;
    int m_port = 0;
};

class AppStart : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!x.ready())
            GTEST_SKIP() << "no X server could be started, so the app cannot be shown: " << x.problem();
        ASSERT_TRUE(x.startTrayHost()) << x.problem();
        KeyringSession& keyring = KeyringSession::shared();
        ASSERT_TRUE(keyring.ready()) << keyring.problem();
        ASSERT_NE(proxy.port(), 0);

        for (const char* dir : {"home", "config", "data", "cache", "state", "tmp"})
            std::filesystem::create_directories(sandbox.file(dir));
        ::mkdir(sandbox.file("run").c_str(), 0700);
        const std::string systemBus = startPrivateBus({"PATH=/usr/bin:/bin", "HOME=" + sandbox.file("home")}, bus);
        ASSERT_FALSE(systemBus.empty()) << "dbus-daemon did not start";

        // Everything the app keeps goes under the sandbox (its settings, the
        // single-instance socket in TMPDIR); secrets go to the private
        // keyring; the logind and location services it would ask are absent
        // from a bus of its own; the family service is behind a proxy that
        // refuses every connection.
        const std::string refused = "http://127.0.0.1:" + std::to_string(proxy.port());
        environment = {"PATH=/usr/bin:/bin", "LANG=C.UTF-8", "HOME=" + sandbox.file("home"),
            "XDG_CONFIG_HOME=" + sandbox.file("config"), "XDG_DATA_HOME=" + sandbox.file("data"),
            "XDG_CACHE_HOME=" + sandbox.file("cache"), "XDG_STATE_HOME=" + sandbox.file("state"),
            "XDG_RUNTIME_DIR=" + sandbox.file("run"), "TMPDIR=" + sandbox.file("tmp"), "DISPLAY=" + x.name(),
            "QT_QPA_PLATFORM=xcb", std::string("DBUS_SESSION_BUS_ADDRESS=") + std::getenv("DBUS_SESSION_BUS_ADDRESS"),
            "DBUS_SYSTEM_BUS_ADDRESS=" + systemBus, "http_proxy=" + refused, "https_proxy=" + refused,
            "HTTPS_PROXY=" + refused, "all_proxy=" + refused, "ALL_PROXY=" + refused};

        app.emplace(GORVAN_PRODUCT_BINARY, std::vector<std::string>{}, sandbox.file("app.log"), environment);
        ASSERT_TRUE(app->started());
        ASSERT_TRUE(waitUntil([this] { return mainWindow(x).has_value(); }, patience))
            << "no main window of at least 780x560 came; the app said:\n"
            << app->errorOutput();
    }

    void TearDown() override { stopChild(bus); }

    bool instanceSocketLeft() const
    {
        for (const auto& entry : std::filesystem::directory_iterator(sandbox.file("tmp")))
            if (entry.path().filename().string().starts_with("pl.velocode.gorvan.mac"))
                return true;
        return false;
    }

    XDisplay x;
    TempDir sandbox;
    ClosedPort proxy;
    pid_t bus = -1;
    std::vector<std::string> environment;
    std::optional<ChildProcess> app;
};

} // namespace

TEST_F(AppStart, ShowsItsMainWindowAndTrayPanelAndEndsCleanlyOnSigterm)
{
    std::optional<std::string> icon;
    ASSERT_TRUE(waitUntil([&] { return (icon = dockedTrayIcon(x)).has_value(); }, patience))
        << "the tray icon never docked in the tray host; the app said:\n"
        << app->errorOutput();

    // A click on the icon drops the panel down (retried: the icon may take
    // its first click before it has drawn itself).
    const bool dropped = waitUntil(
        [&] {
            if (!trayPanel(x))
                x.query(xdotool, {"mousemove", "--window", *icon, "8", "8", "click", "1"});
            return waitUntil([&] { return trayPanel(x).has_value(); }, std::chrono::seconds(5));
        },
        patience);
    ASSERT_TRUE(dropped) << "no 300 points wide panel under the tray icon; the app said:\n" << app->errorOutput();
    EXPECT_TRUE(mainWindow(x).has_value());
    EXPECT_TRUE(instanceSocketLeft());

    app->signal(SIGTERM);
    EXPECT_EQ(app->waitForExit(patience), 0) << app->errorOutput();
    // It ended through its own shutdown: the single-instance socket is gone.
    EXPECT_FALSE(instanceSocketLeft());
}

TEST_F(AppStart, ASecondStartHandsOverToTheFirstAndEnds)
{
    ChildProcess second(GORVAN_PRODUCT_BINARY, {}, sandbox.file("second.log"), environment);
    ASSERT_TRUE(second.started());
    // Had it not reached the first app it would have become a second one and
    // kept running.
    EXPECT_EQ(second.waitForExit(patience), 0) << second.errorOutput();
    EXPECT_FALSE(app->waitForExit(std::chrono::milliseconds(0)).has_value());
    EXPECT_EQ(visibleWindows(x, title).size(), 1u);
}
