#pragma once

// Well-known services a parent can block by id (a social network, a video
// site, a browser, a dating app, an AI chat): their app bundle identifiers and
// web domains, widened or narrowed per service by the rule set, and which
// service a queried host belongs to.

#include <array>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "filtering/dynamic-rules.h"
#include "model/enum-names.h"

namespace gorvan {

struct ManagedService {
    enum class Category { social, video, browsers, dating, ai };

    std::string id;   // stable lower-case id, as stored in the policy's blocked services
    std::string name; // shown to parents
    Category category = Category::social;
    std::vector<std::string> bundleIds; // the service's apps on the mobile platform
    std::vector<std::string> domains;   // registrable domains or specific hosts

    bool operator==(const ManagedService&) const = default;
};

template <>
struct EnumNames<ManagedService::Category> {
    static constexpr std::array<std::pair<ManagedService::Category, std::string_view>, 5> values{{
        {ManagedService::Category::social, "social"},
        {ManagedService::Category::video, "video"},
        {ManagedService::Category::browsers, "browsers"},
        {ManagedService::Category::dating, "dating"},
        {ManagedService::Category::ai, "ai"},
    }};
};

namespace ServiceCatalog {

// The 38 services, in catalog order (the tie-break of matchingService).
const std::vector<ManagedService>& all();

// Each service by its id.
const std::unordered_map<std::string, ManagedService>& byId();

// The first service in catalog order that the domain lies under (equal to one
// of its domains, or below one), counting the rule set's additions and
// removals; null when none. The domain is lower-cased, not trimmed. The
// result is the catalog's own record (unchanged by the rule set) and lives as
// long as the process.
const ManagedService* matchingService(std::string_view domain, const DynamicRules* dynamicRules);

// The effective domains (or bundle identifiers) of the given services: each
// service's built-in entries then the rule set's additions, without the rule
// set's removals; an entry that two services share is given once, at its
// first place. Unknown ids contribute nothing. Entries compare exactly.
std::vector<std::string> domains(const std::vector<std::string>& ids, const DynamicRules* dynamicRules);
std::vector<std::string> bundleIds(const std::vector<std::string>& ids, const DynamicRules* dynamicRules);

} // namespace ServiceCatalog

} // namespace gorvan
