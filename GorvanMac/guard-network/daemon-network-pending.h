#pragma once

// PENDING (the network enforcement is being built on its own): the smallest
// form of the types the guard core holds for it, so that the guard runs until
// the real ones land. Each goes when its own header arrives: include that
// header from guard/guard-daemon.h instead and delete the part here.

#include <optional>
#include <string>
#include <vector>

#include "guard-network/packet-filter.h"
#include "platform/root-path.h"

namespace gorvan {


} // namespace gorvan
