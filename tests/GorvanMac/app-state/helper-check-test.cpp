/*
 * Tests installedHelperDiffers, which decides whether the installed guard helper must be replaced
 * for the running app. A Machine builds a fake root in a temporary directory holding the app
 * binary under Applications, and can place a helper binary and its launchd plist there. An update
 * is asked for only when the running executable is the app in the Applications folder. In that
 * case it is asked for whenever the helper's bytes differ from the app's, the plist names another
 * program, the helper is gone or the plist holds other contents.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "app-state/helper-check.h"
#include "guard/install-scripts.h"
#include "support/temp-dir.h"

using namespace gorvan;
using gorvan::testing::TempDir;

namespace {

struct Machine {
    Machine()
        : root(std::filesystem::canonical(dir.path()).string())
    {
        dir.write("Applications/Gorvan.app/Contents/MacOS/Gorvan", "app build 18");
    }

    std::string app() const { return root.resolve("/Applications/Gorvan.app/Contents/MacOS/Gorvan"); }
    void installGuard(const std::string& bytes, const std::string& named) const
    {
        dir.write("Library/PrivilegedHelperTools/pl.velocode.gorvan.guard", bytes);
        dir.write("Library/LaunchDaemons/pl.velocode.gorvan.guard.plist", guardLaunchdPlist(named));
    }

    TempDir dir;
    platform::RootPath root;
};

} // namespace

TEST(HelperCheck, OnlyAnAppInTheApplicationsFolderAsksForAnUpdate)
{
    Machine m;
    EXPECT_FALSE(installedHelperDiffers(std::nullopt, m.root));
    EXPECT_FALSE(installedHelperDiffers(m.root.resolve(install::helperToolPath), m.root));
    m.dir.write("build/GorvanMac", "app build 18");
    EXPECT_FALSE(installedHelperDiffers(m.dir.file("build/GorvanMac"), m.root));
    // "Gorvan.apps" differs by one letter, and a near match of the bundle path does not count.
    EXPECT_FALSE(installedHelperDiffers(m.root.resolve("/Applications/Gorvan.apps/Contents/MacOS/Gorvan"), m.root));
    // The real app with no guard installed at all counts as differing.
    EXPECT_TRUE(installedHelperDiffers(m.app(), m.root));
}

TEST(HelperCheck, ComparesTheInstalledGuardWithTheRunningApp)
{
    Machine m;
    const std::string helper = m.root.resolve(install::helperToolPath);
    m.installGuard("app build 18", helper);
    EXPECT_FALSE(installedHelperDiffers(m.app(), m.root));

    m.installGuard("app build 17", helper);
    EXPECT_TRUE(installedHelperDiffers(m.app(), m.root));

    m.installGuard("app build 18", "/usr/local/bin/something-else");
    EXPECT_TRUE(installedHelperDiffers(m.app(), m.root));

    m.installGuard("app build 18", helper);
    // The plist still names the helper, but its file is gone.
    std::filesystem::remove(helper);
    EXPECT_TRUE(installedHelperDiffers(m.app(), m.root));

    m.installGuard("app build 18", helper);
    m.dir.write("Library/LaunchDaemons/pl.velocode.gorvan.guard.plist", helper + "\xff");
    EXPECT_TRUE(installedHelperDiffers(m.app(), m.root));
}
