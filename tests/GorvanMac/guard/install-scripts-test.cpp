/*
 * Pins the shell scripts that install and remove the guard helper to exact expected text, and
 * checks the helpers they are built from. installLines rebuilds the expected install script step
 * by step from the same fixed inputs the tests pass to guardInstallScript. joined chains the steps
 * with " && " so that any failing step stops the rest. The copy-and-verify steps are shared by the
 * install and removal expectations, so a change to either must be made in one place. Other tests
 * cover shell quoting, the launchd job text, which executable paths map into the temporary copy,
 * and inputs that must give no script.
 */
#include "guard/install-scripts.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

using namespace gorvan;

namespace {

const std::string bundle = "/Applications/Gorvan.app";
const std::string executable = "/Applications/Gorvan.app/Contents/MacOS/GorvanMac";
// Exactly 40 hex digits. The rejection cases below show that another length, a non-hex digit or a
// quote gives no script, while upper-case hex is accepted.
const std::string cdhash = "0123456789abcdef0123456789abcdef01234567";
// 64 hex digits. Dropping one digit, or adding a quote, makes guardInstallScript refuse.
const std::string digest = "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08";
const std::string helper = "/Library/PrivilegedHelperTools/pl.velocode.gorvan.guard";

// Joins with no leading separator, so {"a","b"} gives "a && b" and an empty list gives an empty
// string.
std::string joined(const std::vector<std::string>& lines)
{
    std::string out;
    for (const auto& line : lines)
        out += (out.empty() ? "" : " && ") + line;
    return out;
}

// The launchd plist as embedded in the script: the exact text checked in the LaunchdPlist test
// with every newline removed and nothing else changed. It sits between single quotes, so it must
// hold no single quote.
const std::string plistLine =
    R"~(<?xml version="1.0" encoding="UTF-8"?><!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd"><plist version="1.0"><dict>)~"
    R"~(  <key>Label</key>  <string>pl.velocode.gorvan.guard</string>  <key>ProgramArguments</key>  <array>)~"
    R"~(    <string>/Library/PrivilegedHelperTools/pl.velocode.gorvan.guard</string>    <string>--daemon</string>  </array>)~"
    R"~(  <key>RunAtLoad</key>  <true/>  <key>KeepAlive</key>  <true/>  <key>ThrottleInterval</key>  <integer>1</integer>)~"
    R"~(  <key>StandardOutPath</key>  <string>/var/log/gorvan-guard.log</string>)~"
    R"~(  <key>StandardErrorPath</key>  <string>/var/log/gorvan-guard.log</string></dict></plist>)~";

// Copies the bundle into a fresh directory that only its owner can enter. The trap removes that
// directory on exit, so every later check and install reads this one copy. cp -RP keeps symbolic
// links as links rather than following them.
const std::vector<std::string> copyLines = {
    R"~(T=$(/usr/bin/mktemp -d /private/var/root/gorvan-app.XXXXXX))~",
    R"~(trap '/bin/rm -rf "$T"' EXIT)~",
    R"~(/bin/chmod 700 "$T")~",
    R"~(/bin/cp -RP '/Applications/Gorvan.app' "$T/Gorvan.app")~",
};

// The copy must be a real directory, not a symbolic link, and must pass a deep strict signature
// check against a fixed identifier and signer requirement.
const std::string verifyChecks =
    R"~(test ! -L "$T/Gorvan.app" && test -d "$T/Gorvan.app" && )~"
    R"~(/usr/bin/codesign --verify --deep --strict -R '=identifier "pl.velocode.gorvan.mac" and anchor apple generic and certificate leaf[subject.OU] = "QX7MV3TR9K"' "$T/Gorvan.app")~";

// With credentials, the expected script takes the digest path: remove the old file and record the
// pending digest. Without them, it requires a credentials file already in place.
std::vector<std::string> installLines(bool withCredentials)
{
    std::vector<std::string> lines = copyLines;
    // Runs the general signature check, then the same requirement narrowed to the given
    // architecture and code-directory hash, then a bundle version of at least the given minimum
    // (18 here). Any failure exits with 43, apart from the 42 the removal script uses.
    lines.push_back("{ { " + verifyChecks
        + R"~( && /usr/bin/codesign --verify --deep --strict --arch x86_64 -R '=identifier "pl.velocode.gorvan.mac" and anchor apple generic and certificate leaf[subject.OU] = "QX7MV3TR9K" and cdhash H"0123456789abcdef0123456789abcdef01234567"' "$T/Gorvan.app")~"
          R"~( && test "$(/usr/libexec/PlistBuddy -c 'Print :CFBundleVersion' "$T/Gorvan.app"/Contents/Info.plist)" -ge 18; } || exit 43; })~");
    lines.push_back(R"~(/bin/mkdir -p '/Library/Application Support/Gorvan')~");
    lines.push_back(R"~(/usr/sbin/chown root:wheel '/Library/Application Support/Gorvan')~");
    lines.push_back(R"~(/bin/chmod 700 '/Library/Application Support/Gorvan')~");
    // The digest is written under umask 077, so the new file is readable only by its owner.
    if (withCredentials) {
        lines.push_back(R"~(/bin/rm -f '/Library/Application Support/Gorvan/credentials.json')~");
        lines.push_back(
            R"~(( umask 077 && printf '%s\n' '9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08' > '/Library/Application Support/Gorvan/pending-credentials.sha256' ))~");
    } else {
        lines.push_back(R"~(test -f '/Library/Application Support/Gorvan/credentials.json')~");
    }
    // The tools directory is created with root ownership and mode 755 only when it is missing.
    lines.push_back(
        R"~({ test -d '/Library/PrivilegedHelperTools' || /usr/bin/install -d -o root -g wheel -m 755 '/Library/PrivilegedHelperTools'; })~");
    // Unloading a job that is not loaded fails. "|| true" keeps that from ending the && chain on a
    // first install.
    lines.push_back(R"~({ /bin/launchctl bootout system/pl.velocode.gorvan.guard >/dev/null 2>&1 || true; })~");
    // The helper is installed from the verified copy in "$T", not from the original bundle path.
    lines.push_back(
        R"~(/usr/bin/install -o root -g wheel -m 755 "$T/Gorvan.app/Contents/MacOS/GorvanMac" '/Library/PrivilegedHelperTools/pl.velocode.gorvan.guard')~");
    // The plist is written inside the temporary directory under umask 022, then installed with an
    // explicit owner and mode 644.
    lines.push_back("( umask 022 && printf '%s' '" + plistLine + R"~(' > "$T/guard.plist" ))~");
    lines.push_back(
        R"~(/usr/bin/install -o root -g wheel -m 644 "$T/guard.plist" '/Library/LaunchDaemons/pl.velocode.gorvan.guard.plist')~");
    lines.push_back(R"~(/bin/launchctl bootstrap system '/Library/LaunchDaemons/pl.velocode.gorvan.guard.plist')~");
    // Hardening of the original bundle is skipped when it is a symbolic link or holds any file
    // with more than one hard link. Otherwise its flags, owner, ACLs and group/other write bits
    // are reset. The trailing true means this step never fails the script.
    lines.push_back(
        R"~({ test -L '/Applications/Gorvan.app' || test -n "$(/usr/bin/find '/Applications/Gorvan.app' -type f -links +1 -print -quit)" || { /usr/bin/chflags -R nouchg '/Applications/Gorvan.app'; /usr/sbin/chown -R root:wheel '/Applications/Gorvan.app'; /bin/chmod -R -N '/Applications/Gorvan.app'; /bin/chmod -R go-w '/Applications/Gorvan.app'; }; true; })~");
    return lines;
}

// Each single quote becomes '\'' (close, escaped quote, reopen), so it's gives 'it'\''s'. Empty
// text still gives a pair of quotes. $, backticks and double quotes need nothing, since single
// quotes keep them literal.
TEST(ShellQuote, WrapsInSingleQuotesAndSplicesEachSingleQuote)
{
    const struct {
        std::string text, quoted;
    } cases[] = {
        {"", "''"},
        {"/Library/Application Support/Gorvan", "'/Library/Application Support/Gorvan'"},
        {"it's", R"~('it'\''s')~"},
        {"''", R"~(''\'''\''')~"},
        {R"~($(rm -rf /) `x` "\n")~", R"~('$(rm -rf /) `x` "\n"')~"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(shellQuote(c.text), c.quoted) << c.text;
}

TEST(LaunchdPlist, IsTheGuardJobLineByLine)
{
    EXPECT_EQ(guardLaunchdPlist(helper),
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
        "<plist version=\"1.0\">\n"
        "<dict>\n"
        "  <key>Label</key>\n"
        "  <string>pl.velocode.gorvan.guard</string>\n"
        "  <key>ProgramArguments</key>\n"
        "  <array>\n"
        "    <string>/Library/PrivilegedHelperTools/pl.velocode.gorvan.guard</string>\n"
        "    <string>--daemon</string>\n"
        "  </array>\n"
        "  <key>RunAtLoad</key>\n"
        "  <true/>\n"
        "  <key>KeepAlive</key>\n"
        "  <true/>\n"
        "  <key>ThrottleInterval</key>\n"
        "  <integer>1</integer>\n"
        "  <key>StandardOutPath</key>\n"
        "  <string>/var/log/gorvan-guard.log</string>\n"
        "  <key>StandardErrorPath</key>\n"
        "  <string>/var/log/gorvan-guard.log</string>\n"
        "</dict>\n"
        "</plist>\n");
    // Text placed in a string element is XML-escaped: & becomes &amp;, < becomes &lt;, > becomes
    // &gt;.
    EXPECT_NE(guardLaunchdPlist("/tmp/a&b<c>").find("<string>/tmp/a&amp;b&lt;c&gt;</string>"), std::string::npos);
}

// Only a file directly in Contents/MacOS of exactly this bundle maps to a double-quoted path under
// "$T". Spaces and parentheses pass because double quotes keep them literal. An empty name,
// another folder, a longer bundle name, another bundle, or a name holding ', ", $, backtick or
// backslash gives nullopt.
TEST(CopiedExecutablePath, PointsIntoTheCopyOnlyForAPlainNameInsideTheBundle)
{
    const struct {
        std::string executable;
        std::optional<std::string> copied;
    } cases[] = {
        {executable, R"~("$T/Gorvan.app/Contents/MacOS/GorvanMac")~"},
        {"/Applications/Gorvan.app/Contents/MacOS/Gorvan Mac (1)", R"~("$T/Gorvan.app/Contents/MacOS/Gorvan Mac (1)")~"},
        {"/Applications/Gorvan.app/Contents/MacOS/", std::nullopt},
        {"/Applications/Gorvan.app/Contents/Resources/GorvanMac", std::nullopt},
        {"/Applications/Gorvan.appx/Contents/MacOS/GorvanMac", std::nullopt},
        {"/Users/kid/Gorvan.app/Contents/MacOS/GorvanMac", std::nullopt},
        {"/Applications/Gorvan.app/Contents/MacOS/Gorvan'Mac", std::nullopt},
        {"/Applications/Gorvan.app/Contents/MacOS/Gorvan\"Mac", std::nullopt},
        {"/Applications/Gorvan.app/Contents/MacOS/Gorvan$Mac", std::nullopt},
        {"/Applications/Gorvan.app/Contents/MacOS/Gorvan`Mac", std::nullopt},
        {"/Applications/Gorvan.app/Contents/MacOS/Gorvan\\Mac", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(copiedExecutablePath(bundle, c.executable), c.copied) << c.executable;
}

TEST(InstallScript, IsTheInstallWithCredentialsByteForByte)
{
    EXPECT_EQ(guardInstallScript(bundle, executable, digest, cdhash, "x86_64", 18), joined(installLines(true)));
}

// With no digest, the script must find existing credentials instead of writing a pending digest.
TEST(InstallScript, AnUpdateWithoutCredentialsRequiresTheGuardsOwn)
{
    EXPECT_EQ(guardInstallScript(bundle, executable, std::nullopt, cdhash, "x86_64", 18), joined(installLines(false)));
}

// Every absolute path, including tool paths, the temporary directory and the log path, gains the
// root prefix. A negative minimum version such as -2 is passed through unchanged.
TEST(InstallScript, ResolvesEveryMachinePathUnderTheRootPrefix)
{
    const platform::RootPath root("/tmp/gv.sandbox");
    const auto script = guardInstallScript("/tmp/gv.sandbox/Applications/Gorvan.app",
        "/tmp/gv.sandbox/Applications/Gorvan.app/Contents/MacOS/GorvanMac", digest, cdhash, "arm64", -2, root);
    ASSERT_TRUE(script);
    // rfind at position 0 checks that the script starts with this text.
    EXPECT_EQ(script->rfind("T=$(/tmp/gv.sandbox/usr/bin/mktemp -d /tmp/gv.sandbox/private/var/root/gorvan-app.XXXXXX)", 0), 0u);
    for (const char* fragment : {" --arch arm64 ", " -ge -2;", "<string>/tmp/gv.sandbox/var/log/gorvan-guard.log</string>",
             " '/tmp/gv.sandbox/Library/PrivilegedHelperTools/pl.velocode.gorvan.guard' && ",
             " system/pl.velocode.gorvan.guard >/dev/null 2>&1 "})
        EXPECT_NE(script->find(fragment), std::string::npos) << fragment;
    // Nothing of the machine itself is touched from inside the sandbox.
    for (const char* machinePath : {" /usr/", " /bin/", "'/Library", "'/Applications", ">/var/"})
        EXPECT_EQ(script->find(machinePath), std::string::npos) << machinePath;
}

TEST(InstallScript, InputsThatFailTheChecksGiveNoScript)
{
    const struct {
        std::string name, executable;
        std::optional<std::string> digest;
        // Defaults to "/", so cases without a root run against the machine paths.
        std::string cdhash, architecture, root = "/";
    } cases[] = {
        {"short hash", executable, digest, cdhash.substr(1), "x86_64"},
        {"long hash", executable, digest, cdhash + "0", "x86_64"},
        {"hash with a quote", executable, digest, cdhash.substr(1) + "'", "x86_64"},
        {"hash not hex", executable, digest, "g" + cdhash.substr(1), "x86_64"},
        {"architecture", executable, digest, cdhash, "i386"},
        {"architecture with a space", executable, digest, cdhash, "x86_64 "},
        {"short digest", executable, digest.substr(1), cdhash, "x86_64"},
        {"digest with a quote", executable, digest.substr(1) + "'", cdhash, "x86_64"},
        {"outside the bundle", "/Users/kid/Gorvan.app/Contents/MacOS/GorvanMac", digest, cdhash, "x86_64"},
        {"dollar in the name", "/Applications/Gorvan.app/Contents/MacOS/$(id)", digest, cdhash, "x86_64"},
        {"root that needs quoting", "/tmp/a b/Applications/Gorvan.app/Contents/MacOS/GorvanMac", digest, cdhash,
            "x86_64", "/tmp/a b"},
    };
    for (const auto& c : cases) {
        // The bundle is resolved under each case's root. A root with a space would need quoting
        // inside the script, and is refused.
        const platform::RootPath root(c.root);
        EXPECT_FALSE(guardInstallScript(root.resolve(bundle), c.executable, c.digest, c.cdhash, c.architecture, 18, root))
            << c.name;
    }
    // Upper-case hex in the hash and the arm64 architecture are both accepted.
    EXPECT_TRUE(guardInstallScript(bundle, executable, digest, "0123456789ABCDEF0123456789ABCDEF01234567", "arm64", 18));
}

TEST(RemovalScript, RunsTheInstalledCleanUpThenDeletesTheBundle)
{
    // With a helper installed, its clean-up runs first. The bundle is deleted only if the clean-up
    // succeeds, and a failed delete exits with 42.
    EXPECT_EQ(guardRemovalScript(true, executable, bundle, helper),
        R"~('/Library/PrivilegedHelperTools/pl.velocode.gorvan.guard' --uninstall-cleanup && { /bin/rm -rf '/Applications/Gorvan.app' || exit 42; })~");
}

TEST(RemovalScript, FromElsewhereOnlyTheCleanUpRuns)
{
    // Without an executable inside the bundle, the clean-up still runs but the bundle is left in
    // place.
    EXPECT_EQ(guardRemovalScript(true, std::nullopt, bundle, helper),
        R"~('/Library/PrivilegedHelperTools/pl.velocode.gorvan.guard' --uninstall-cleanup)~");
}

TEST(RemovalScript, WithoutAHelperTheCleanUpRunsFromAVerifiedCopy)
{
    // Without a helper, the clean-up runs from the signed, verified copy. The original bundle is
    // not used for this.
    std::vector<std::string> lines = copyLines;
    lines.push_back(verifyChecks);
    lines.push_back(R"~("$T/Gorvan.app/Contents/MacOS/GorvanMac" --uninstall-cleanup)~");
    lines.push_back(R"~({ /bin/rm -rf '/Applications/Gorvan.app' || exit 42; })~");
    EXPECT_EQ(guardRemovalScript(false, executable, bundle, helper), joined(lines));

    // With neither a helper nor an executable in the bundle there is nothing to run, so there is
    // no script. An executable name with backticks is refused the same way.
    EXPECT_FALSE(guardRemovalScript(false, std::nullopt, bundle, helper));
    EXPECT_FALSE(guardRemovalScript(false, "/Applications/Gorvan.app/Contents/MacOS/a`b`", bundle, helper));
}

} // namespace
