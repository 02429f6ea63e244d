/*
 * Decides whether the real user belongs to the administrator group. It looks up the user's name
 * and primary group, then the group's id, and searches the user's group list for that id. The list
 * comes through a query callback, so groupListContains works with getgrouplist or with any
 * function that keeps its contract.
 */
#include "platform/user-groups.h"

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

namespace gorvan::platform {

namespace {

constexpr int firstGroupBuffer = 64;

// Buffers for the reentrant lookups: the size the system suggests, or a
// generous one when it has no suggestion.
std::vector<char> lookupBuffer(int name)
{
    // sysconf gives -1 when the system sets no limit, and 0 is no better, so both fall back to
    // 16384 bytes.
    const long suggested = sysconf(name);
    return std::vector<char>(suggested > 0 ? static_cast<size_t>(suggested) : 16384);
}

} // namespace

bool groupListContains(gid_t group, const GroupListQuery& query)
{
    std::vector<gid_t> groups(firstGroupBuffer);
    int count = firstGroupBuffer;
    int found = query(groups.data(), &count);
    if (found < 0) {
        // A query that reports 100 needed gets room for 200; one that reports only 10 still gets
        // 128.
        const int size = 2 * std::max(count, firstGroupBuffer);
        groups.assign(static_cast<size_t>(size), 0);
        count = size;
        found = query(groups.data(), &count);
        if (found < 0)
            return false;
    }
    // found is clamped to between 0 and the buffer size, so a count larger than the buffer can
    // never be searched past its end.
    const auto end = groups.begin() + std::min<std::ptrdiff_t>(std::max(found, 0), static_cast<std::ptrdiff_t>(groups.size()));
    return std::find(groups.begin(), end, group) != end;
}

bool currentUserIsAdmin()
{
    passwd entry{};
    passwd* user = nullptr;
    auto userBuffer = lookupBuffer(_SC_GETPW_R_SIZE_MAX);
    // A missing or empty user name answers false before the group is looked up.
    if (getpwuid_r(getuid(), &entry, userBuffer.data(), userBuffer.size(), &user) != 0 || !user || !user->pw_name
        || !*user->pw_name)
        return false;

    group groupEntry{};
    group* administrators = nullptr;
    auto groupBuffer = lookupBuffer(_SC_GETGR_R_SIZE_MAX);
    const std::string groupName(administratorGroupName);
    if (getgrnam_r(groupName.c_str(), &groupEntry, groupBuffer.data(), groupBuffer.size(), &administrators) != 0
        || !administrators)
        return false;

    const std::string name = user->pw_name;
    const gid_t primary = user->pw_gid;
    // getgrouplist includes the primary group it is given, so primary membership counts too; the
    // lambda borrows name, which lives until groupListContains returns.
    return groupListContains(administrators->gr_gid,
        [&](gid_t* groups, int* count) { return getgrouplist(name.c_str(), primary, groups, count); });
}

} // namespace gorvan::platform
