#pragma once

// Whether the guard installed on this machine is missing or is not the
// running app's own executable, so that the child's home offers to install
// or update it.

#include <optional>
#include <string>

#include "platform/root-path.h"

namespace gorvan {

// False for an app that does not run from the Applications folder (a build
// folder never asks for an update) and for the installed guard itself. Then
// true when the guard's launchd job cannot be read or does not name the
// installed guard, when either executable cannot be read, or when their
// SHA-256 digests differ. Paths are resolved under `root`.
bool installedHelperDiffers(const std::optional<std::string>& runningExecutable,
    const platform::RootPath& root = platform::RootPath("/"));

} // namespace gorvan
