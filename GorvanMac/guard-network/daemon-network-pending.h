#pragma once

// PENDING (the network enforcement is being built on its own): the smallest
// form of the types the guard core holds for it, so that the guard runs until
// the real ones land. Each goes when its own header arrives: include that
// header from guard/guard-daemon.h instead and delete the part here.

#include <optional>
#include <string>
#include <vector>

#include "platform/root-path.h"

namespace gorvan {

namespace MacSystemHardening {

// The packet-filter state last decided (guard-network/packet-filter.h).
enum class PacketFilterResult { applied, noAnchor, disabledByOther, failed };

// Takes the guard's rules out of pf (guard-network/packet-filter.h). This
// stand-in only flushes the anchor.
void removePacketFilter(const platform::RootPath& root, const std::string& tokenPath, const std::string& rulesPath,
    const std::optional<std::string>& bootId);

} // namespace MacSystemHardening

} // namespace gorvan
