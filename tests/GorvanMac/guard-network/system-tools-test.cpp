/*
 * Tests the process helpers by writing small shell scripts into a temporary directory and running
 * them as tools. runTool is expected to return the exit status with stdout and stderr merged in
 * order, pass each argument as-is without a shell, report -1 with empty output when the program
 * cannot start, and drain large output before waiting. runProcess runs a tool to completion and
 * ignores failure. toolStandardOutput returns stdout alone, or nullopt when the tool cannot start.
 * bootTimeId must give the same digit string on each call.
 */
#include "guard-network/system-tools.h"

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/temp-dir.h"

using namespace gorvan;
using gorvan::testing::TempDir;

namespace {

// A stand-in tool: a shell script at `relative` under the directory.
std::string script(const TempDir& dir, const std::string& relative, const std::string& body)
{
    // The shebang line has the body run by /bin/sh, which is why the file gets execute bits next.
    dir.write(relative, "#!/bin/sh\n" + body + "\n");
    ::chmod(dir.file(relative).c_str(), 0755);
    return dir.file(relative);
}

TEST(SystemTools, RunToolGivesStatusAndCombinedOutput)
{
    TempDir dir;
    struct Case {
        const char* body;
        MacSystemHardening::ToolResult expected;
    };
    // Multibyte text must pass through unchanged. In the last case, output that is not valid text
    // is dropped whole, while the exit status still comes back.
    const Case cases[] = {
        {"exit 0", {0, ""}},
        {"exit 1", {1, ""}},
        {"echo only-errors >&2; exit 3", {3, "only-errors\n"}},
        {"echo out; echo err >&2; echo out2", {0, "out\nerr\nout2\n"}},
        {"printf 'zaż\\303\\263\\305\\202\\304\\207 g\\304\\231\\305\\233l\\304\\205'", {0, "zażółć gęślą"}},
        {"printf '\\377\\376bad'; exit 2", {2, ""}},
    };
    for (const Case& c : cases) {
        // The same path is rewritten for each case, so each run sees only that case's body.
        const std::string tool = script(dir, "bin/tool", c.body);
        EXPECT_EQ(MacSystemHardening::runTool(tool, {}), c.expected) << c.body;
    }
}

TEST(SystemTools, ArgumentsReachTheToolUnchangedWithoutAShell)
{
    TempDir dir;
    const std::string tool = script(dir, "sbin/networksetup", "for a in \"$@\"; do printf '[%s]' \"$a\"; done");
    // The script brackets each argument it receives, showing that the semicolon, the $( ) and the
    // empty string arrive as separate literal arguments that a shell would have split or expanded.
    const auto result = MacSystemHardening::runTool(tool, {"-setdnsservers", "Wi-Fi 2; rm -rf /", "$(id)", ""});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output, "[-setdnsservers][Wi-Fi 2; rm -rf /][$(id)][]");
}

TEST(SystemTools, AToolThatCannotStartGivesMinusOne)
{
    TempDir dir;
    dir.write("bin/not-executable", "#!/bin/sh\necho hi\n");
    // A missing file, a file without execute bits and a directory must all fail to start.
    for (const std::string& path : {dir.file("bin/missing"), dir.file("bin/not-executable"), dir.file("bin")})
        EXPECT_EQ(MacSystemHardening::runTool(path, {}), (MacSystemHardening::ToolResult{-1, ""})) << path;
    // An argument with an embedded NUL cannot be passed as a C string, so the call must give -1
    // even though the script itself is fine.
    EXPECT_EQ(MacSystemHardening::runTool(script(dir, "bin/ok", "exit 0"), {std::string("a\0b", 3)}).status, -1);
}

TEST(SystemTools, LargeOutputIsReadBeforeTheWait)
{
    TempDir dir;
    // 300000 bytes is more than a pipe buffer holds, so waiting for exit before reading would
    // leave the tool blocked on its write.
    const std::string tool = script(dir, "bin/chatty", "head -c 300000 /dev/zero | tr '\\0' 'x'; exit 4");
    const auto result = MacSystemHardening::runTool(tool, {});
    EXPECT_EQ(result.status, 4);
    EXPECT_EQ(result.output, std::string(300000, 'x'));
}

TEST(SystemTools, RunProcessWaitsForTheToolAndIgnoresFailures)
{
    TempDir dir;
    const std::string log = dir.file("calls.log");
    // The tool writes 300000 bytes, sleeps, and only then logs its arguments. The log check right
    // after runProcess passes only if runProcess waited for exit without blocking on the unread
    // output.
    const std::string tool = script(dir, "usr/bin/dscacheutil",
        "head -c 300000 /dev/zero; sleep 0.2; printf '%s\\n' \"$*\" >> '" + log + "'");
    runProcess(tool, {"-flushcache"});
    EXPECT_EQ(dir.read("calls.log"), "-flushcache\n");
    // A missing tool must simply return; nothing is checked beyond that.
    runProcess(dir.file("usr/bin/missing"), {"-flushcache"});
}

TEST(SystemTools, StandardOutputAloneIsRead)
{
    TempDir dir;
    EXPECT_EQ(toolStandardOutput(script(dir, "bin/a", "echo out; echo err >&2; echo out2; exit 5"), {}), "out\nout2\n");
    // stderr is left out, and non-text output gives an empty string rather than nullopt; only a
    // tool that fails to start gives nullopt.
    EXPECT_EQ(toolStandardOutput(script(dir, "bin/b", "printf '\\377x'"), {}), "");
    EXPECT_EQ(toolStandardOutput(script(dir, "bin/c", "head -c 300000 /dev/zero | tr '\\0' 'x'"), {})->size(), 300000u);
    EXPECT_EQ(toolStandardOutput(dir.file("bin/missing"), {}), std::nullopt);
}

TEST(SystemTools, BootTimeIdIsStableDigits)
{
    const auto first = MacSystemHardening::bootTimeId();
    ASSERT_TRUE(first);
    EXPECT_FALSE(first->empty());
    // Digits only and no leading zero, so the id is a plain decimal number.
    EXPECT_NE(first->front(), '0');
    EXPECT_EQ(first->find_first_not_of("0123456789"), std::string::npos);
    EXPECT_EQ(MacSystemHardening::bootTimeId(), first);
}

} // namespace
