/*
 * Tests installPreflight, which lets only the app copy in the Applications folder, with a usable
 * code directory hash, go on to install the guard. preflightCode builds a GuardInstaller config
 * around a fake root, a running executable and a hash. It turns the outcome into the MacError
 * code, or 0 on success. A passing result must carry back the same path and hash.
 */
#include "app-state/install-preflight.h"

#include <gtest/gtest.h>

#include "support/temp-dir.h"

using namespace gorvan;
using gorvan::testing::TempDir;

namespace {

constexpr std::string_view executable = "/Applications/Gorvan.app/Contents/MacOS/GorvanMac";
// Forty characters, a hash the check accepts, while "not-a-hash" is refused.
const std::string validHash(40, 'a');

// The error code of the check, or 0 when it passes.
int preflightCode(const std::string& root, const std::string& running, std::optional<std::string> hash)
{
    GuardInstaller::Config config;
    config.root = platform::RootPath(root);
    config.runningExecutable = [running] { return std::optional(running); };
    config.codeDirectoryHash = [hash] { return hash; };
    try {
        const InstallPreflight checked = installPreflight(GuardInstaller(config), config.root);
        EXPECT_EQ(checked.executablePath, running);
        EXPECT_EQ(checked.codeDirectoryHash, hash);
        return 0;
    } catch (const MacError& error) {
        return error.code();
    }
}

} // namespace

TEST(InstallPreflight, OnlyTheSignedCopyInTheApplicationsFolderCanInstall)
{
    TempDir dir;
    dir.write(std::string(executable), "app");
    dir.write("/build/GorvanMac", "app");
    // The apostrophe in this root's name is what later makes the check refuse it.
    dir.write("/odd'root" + std::string(executable), "app");

    // A build copy outside Applications fails with -11 even with a valid hash. A missing or
    // malformed hash fails with 43.
    EXPECT_EQ(preflightCode(dir.path(), dir.file("build/GorvanMac"), validHash), -11);
    EXPECT_EQ(preflightCode(dir.path(), dir.path() + std::string(executable), std::nullopt), 43);
    EXPECT_EQ(preflightCode(dir.path(), dir.path() + std::string(executable), "not-a-hash"), 43);
    // A copy in the Applications folder all the same, but no script can be
    // built for a place whose name needs quoting.
    GuardInstaller::Config odd;
    odd.root = platform::RootPath(dir.path() + "/odd'root");
    odd.runningExecutable = [&] { return std::optional(dir.path() + "/odd'root" + std::string(executable)); };
    // The odd copy is recognised as being in Applications, so the -11 below comes from the quoting
    // rule alone.
    EXPECT_TRUE(GuardInstaller(odd).applicationsExecutablePath());
    EXPECT_EQ(preflightCode(dir.path() + "/odd'root", dir.path() + "/odd'root" + std::string(executable), validHash),
        -11);
    EXPECT_EQ(preflightCode(dir.path(), dir.path() + std::string(executable), validHash), 0);
}
