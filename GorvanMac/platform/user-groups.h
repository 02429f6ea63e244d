#pragma once

// Whether the logged-in user may administer this machine. The original
// platform's administrators are the members of group 80; here they are the
// members of the group that may use sudo.

#include <functional>
#include <string_view>

#include <sys/types.h>

namespace gorvan::platform {

inline constexpr std::string_view administratorGroupName = "sudo";

// Whether the real user (not the effective one) belongs to the administrator
// group, as a primary or a supplementary member. False when the user, its
// name or the group cannot be found, or the group list cannot be read.
bool currentUserIsAdmin();

// The group-list query of one user, as getgrouplist answers it: fills at most
// *count ids into `groups` and gives their number; when the buffer is too
// small it gives -1 and sets *count to the number it needs.
using GroupListQuery = std::function<int(gid_t* groups, int* count)>;

// Whether `group` is in the user's group list: asked into 64 ids first, and
// once more into twice the reported need (at least 64) when that was too few.
bool groupListContains(gid_t group, const GroupListQuery& query);

} // namespace gorvan::platform
