#pragma once

// The checks that pairing runs before it asks anything of the user: the
// guard installs only from the app's copy in the Applications folder, with a
// valid signature of its own, and only when an install script can be built
// for it. The trial script is never run.

#include <string>

#include "guard/guard-installer.h"
#include "platform/root-path.h"

namespace gorvan {

struct InstallPreflight {
    std::string executablePath;
    std::string codeDirectoryHash;
};

// Throws moveToApplicationsError (not the copy in the Applications folder, or
// no script fits) or changedAppCopyError (the signature is not valid).
// `root` is the installer's root prefix.
InstallPreflight installPreflight(const GuardInstaller& installer, const platform::RootPath& root);

} // namespace gorvan
