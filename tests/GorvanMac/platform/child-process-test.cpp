/*
 * Checks runChildProcess. It returns the child's exit status and captured standard error, and
 * passes only the environment entries given. A death by signal is reported as that signal's
 * number, and a program that cannot be started throws std::system_error.
 */
#include "platform/child-process.h"

#include <cstdlib>
#include <system_error>

#include <gtest/gtest.h>

using gorvan::platform::runChildProcess;

namespace {

TEST(ChildProcess, GivesTheExitStatusAndStandardError)
{
    const auto result = runChildProcess("/bin/sh", {"-c", "echo 'nie wolno' >&2; exit 3"}, {});
    EXPECT_EQ(result.status, 3);
    EXPECT_EQ(result.standardError, "nie wolno\n");
}

TEST(ChildProcess, PassesOnlyTheGivenEnvironment)
{
    ::setenv("GV_CHILD_PROCESS_LEAK", "1", 1);
    // The variable is set in this process first, so the child printing unset shows the parent's
    // environment is not inherited.
    const auto result = runChildProcess("/bin/sh",
        {"-c", R"(printf '%s|%s' "${GV_CHILD_PROCESS_LEAK-unset}" "$PATH" >&2)"}, {"PATH=/usr/bin:/bin"});
    ::unsetenv("GV_CHILD_PROCESS_LEAK");
    EXPECT_EQ(result.standardError, "unset|/usr/bin:/bin");
}

TEST(ChildProcess, ASignalGivesItsNumber)
{
    EXPECT_EQ(runChildProcess("/bin/sh", {"-c", "kill -TERM $$"}, {}).status, 15);
}

TEST(ChildProcess, AProgramThatCannotStartThrows)
{
    EXPECT_THROW(runChildProcess("/nonexistent/osascript", {}, {}), std::system_error);
    EXPECT_THROW(runChildProcess("/etc", {}, {}), std::system_error);
}

} // namespace
