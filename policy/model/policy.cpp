/*
 * Holds the out-of-line members of the policy model: the pause test and the shared defaults, each
 * a function-local static built once on first use and then handed out by const reference.
 */
#include "model/policy.h"

namespace gorvan {

bool Policy::Paused::isActive(Timestamp at) const
{
    if (!active)
        return false;
    // An absent end keeps the pause in force; with one, `until` itself is already outside.
    return !until || at < *until;
}

const Policy::Paused& Policy::Paused::none()
{
    static const Paused value{};
    return value;
}

const std::vector<std::string>& Policy::Protection::defaultBlockedCategories()
{
    static const std::vector<std::string> value{
        "adult", "violence", "hate", "drugs", "selfharm", "strangers", "gambling", "weapons"};
    return value;
}

const std::vector<std::string>& Policy::Protection::defaultBlockedServices()
{
    static const std::vector<std::string> value;
    return value;
}

const Policy::Protection& Policy::Protection::defaultValue()
{
    static const Protection value{};
    return value;
}

} // namespace gorvan
