/*
 * Tests how the product binary chooses and guards its process roles. chooseProcessRole maps an
 * argument list to app, guard or uninstallCleanup. runProcessRole checks the effective user id for
 * privileged roles, then calls the matching callback in ProcessRoles. runGuardRole ignores SIGPIPE
 * before it refuses a non-root start. The last case runs the built binary as an unprivileged user
 * and checks its exit code and error output.
 */
#include "guard/daemon-start.h"

#include <csignal>
#include <filesystem>

#include <gtest/gtest.h>
#include <unistd.h>

#include "support/child-process.h"
#include "support/temp-dir.h"

using namespace gorvan;
using namespace gorvan::testing;

namespace {

TEST(ProcessRoles, SwitchesCountOnlyAsWholeArgumentsAndTheCleanUpComesFirst)
{
    // Only an exact --daemon or --uninstall-cleanup argument counts, in any later position. When
    // both appear the clean-up wins, and near misses or an empty list mean app.
    const std::pair<std::vector<std::string>, ProcessRole> cases[] = {
        {{"/Applications/Gorvan.app/Contents/MacOS/Gorvan"}, ProcessRole::app},
        {{"gorvan", "--daemon"}, ProcessRole::guard},
        {{"gorvan", "-v", "x", "--daemon"}, ProcessRole::guard},
        {{"gorvan", "--daemon", "--uninstall-cleanup"}, ProcessRole::uninstallCleanup},
        {{"gorvan", "--uninstall-cleanup"}, ProcessRole::uninstallCleanup},
        {{"gorvan", "--daemonize"}, ProcessRole::app},
        {{"gorvan", "--daemon=1"}, ProcessRole::app},
        {{"gorvan", " --daemon"}, ProcessRole::app},
        {{"gorvan", "-daemon"}, ProcessRole::app},
        {{}, ProcessRole::app},
    };
    for (const auto& [arguments, role] : cases)
        EXPECT_EQ(chooseProcessRole(arguments), role) << ::testing::PrintToString(arguments);
}

TEST(ProcessRoles, PrivilegedRolesRefuseToRunWithoutRoot)
{
    int cleanups = 0;
    int guards = 0;
    ProcessRoles roles;
    roles.uninstallCleanup = [&] { ++cleanups; };
    roles.app = [] { return 0; };

    // 501 is not root, so the clean-up must be refused with exit code 1 and its callback never
    // run, even with --daemon also given.
    roles.effectiveUserId = [] { return 501u; };
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(runProcessRole({"gorvan", "--uninstall-cleanup", "--daemon"}, roles), 1);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
        "Gorvan guard: --uninstall-cleanup wymaga uprawnień administratora.\n");
    EXPECT_EQ(cleanups, 0);

    // As user 0 the clean-up callback runs and the role returns 0.
    roles.effectiveUserId = [] { return 0u; };
    EXPECT_EQ(runProcessRole({"gorvan", "--uninstall-cleanup"}, roles), 0);
    EXPECT_EQ(cleanups, 1);

    // The guard callback's 7 is passed through as the exit code; with no switch the app callback
    // runs, so guards stays at 1.
    roles.guard = [&] { return ++guards, 7; };
    EXPECT_EQ(runProcessRole({"gorvan", "--daemon"}, roles), 7);
    EXPECT_EQ(runProcessRole({"gorvan"}, roles), 0);
    EXPECT_EQ(guards, 1);
}

TEST(ProcessRoles, TheGuardStartRefusesWithoutRootAfterIgnoringBrokenPipes)
{
    TempDir root;
    std::vector<std::string> lines;
    MacGuardDaemon::Settings settings;
    settings.root = platform::RootPath(root.path());
    settings.effectiveUserId = [] { return 501u; };
    settings.log = [&](std::string_view line) { lines.emplace_back(line); };

    // The current SIGPIPE action is saved so it can be restored after the check.
    struct sigaction before{};
    ::sigaction(SIGPIPE, nullptr, &before);
    EXPECT_EQ(runGuardRole(settings), 1);
    EXPECT_EQ(lines, std::vector<std::string>{"Gorvan guard: usługa działa tylko jako root (launchd).\n"});
    struct sigaction after{};
    ::sigaction(SIGPIPE, nullptr, &after);
    // SIGPIPE must be ignored even though the start is refused, so the ignore comes before the
    // root check.
    EXPECT_EQ(after.sa_handler, SIG_IGN);
    ::sigaction(SIGPIPE, &before, nullptr);
}

// The product binary itself, run as an unprivileged user: it must refuse both
// privileged roles without touching anything.
TEST(ProductBinary, RefusesPrivilegedRolesWithoutRoot)
{
    std::string program = GORVAN_PRODUCT_BINARY;
    std::vector<std::string> prefix;
    // Under root, setpriv drops the run to user and group 65534 with no supplementary groups so
    // the binary sees a non-root user; without setpriv the case is skipped.
    if (::geteuid() == 0) {
        if (!std::filesystem::exists("/usr/bin/setpriv"))
            GTEST_SKIP() << "no way to drop root here";
        prefix = {"--reuid=65534", "--regid=65534", "--clear-groups", "--", program};
        program = "/usr/bin/setpriv";
    }
    TempDir dir;
    const std::pair<std::string, std::string> cases[] = {
        {"--daemon", "Gorvan guard: usługa działa tylko jako root (launchd).\n"},
        {"--uninstall-cleanup", "Gorvan guard: --uninstall-cleanup wymaga uprawnień administratora.\n"},
    };
    int n = 0;
    for (const auto& [role, message] : cases) {
        std::vector<std::string> arguments = prefix;
        arguments.push_back(role);
        // Each run writes its output to its own numbered log in the temporary directory.
        ChildProcess child(program, arguments, dir.file("out" + std::to_string(n++) + ".log"));
        ASSERT_TRUE(child.started());
        // Both roles must end with exit code 1 and their exact refusal message.
        EXPECT_EQ(child.waitForExit(), 1) << role;
        EXPECT_EQ(child.errorOutput(), message) << role;
    }
}

} // namespace
