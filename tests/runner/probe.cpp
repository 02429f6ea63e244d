// A test binary for the test runner's own check: one test passes, the other
// ends the process with status 0 in its middle, as a guard path that exits
// would.

#include <cstdio>

#include <gtest/gtest.h>
#include <unistd.h>

TEST(RunnerProbe, Passes)
{
    SUCCEED();
}

TEST(RunnerProbe, EndsWithZeroInItsMiddle)
{
    std::fflush(stdout);
    ::_exit(0);
}
