#pragma once

#include <optional>
#include <string>

#include "platform/root-path.h"

namespace gorvan::platform {

// The machine's stable identifier: the first line of "/etc/machine-id" under
// the root, without surrounding white space; absent when missing or empty.
std::optional<std::string> platformIdentifier(const RootPath& root);

// The host's name as the system reports it; absent when it has none.
std::optional<std::string> localHostName();

// The computer's name as its user knows it: the pretty name that the host
// settings keep in "/etc/machine-info" under the root (PRETTY_HOSTNAME, which
// may hold spaces and any script), else the host's name; absent when the
// machine has neither.
std::optional<std::string> computerName(const RootPath& root);

// The operating system's version as a person reads it (its name and release);
// empty when the system does not tell.
std::string operatingSystemVersion();

} // namespace gorvan::platform
