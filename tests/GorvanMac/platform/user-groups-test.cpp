/*
 * Tests groupListContains with a fake getgrouplist that, like the real call, reports the needed
 * count and returns -1 when the buffer is too small, so the helper must ask again with room
 * enough. The fake counts queries and can fail every query after a given one.
 */
#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "platform/user-groups.h"

using namespace gorvan::platform;

namespace {

// A user in `total` groups numbered 1000, 1001, ..., answering as
// getgrouplist does; counts the queries.
struct GroupList {
    int total;
    int queries = 0;
    int failAfter = -1; // the query at which every later one fails

    int operator()(gid_t* groups, int* count)
    {
        ++queries;
        // With failAfter at 1 the first query runs normally and every later query fails.
        if (failAfter >= 0 && queries > failAfter) {
            *count = total;
            return -1;
        }
        if (*count < total) {
            *count = total;
            return -1;
        }
        for (int i = 0; i < total; ++i)
            groups[i] = static_cast<gid_t>(1000 + i);
        *count = total;
        return total;
    }
};

} // namespace

TEST(UserGroups, FindsAGroupLateInALongListAfterOneRetry)
{
    GroupList list{150};
    // Two queries: the first is too small for 150 groups and reports the count, the retry fills
    // the list; 1149 is the last of 1000 to 1149.
    EXPECT_TRUE(groupListContains(1149, std::ref(list)));
    EXPECT_EQ(list.queries, 2);

    GroupList shortList{3};
    EXPECT_TRUE(groupListContains(1002, std::ref(shortList)));
    EXPECT_FALSE(groupListContains(1003, std::ref(shortList)));
    // Three groups fit at once, so each of the two calls needs a single query.
    EXPECT_EQ(shortList.queries, 2);
}

TEST(UserGroups, ASecondFailureAnswersNo)
{
    // The retry fails, so the answer is no even though 1000 is in the list.
    GroupList list{150, 0, 1};
    EXPECT_FALSE(groupListContains(1000, std::ref(list)));
    EXPECT_EQ(list.queries, 2);
}
