/*
 * Runs the installer's checks in order and throws at the first failure. It fails when there is no
 * Applications copy, no code directory hash, or no install script that can be built. The trial
 * script is only built, never run, and on success the path and hash are returned.
 */
#include "app-state/install-preflight.h"

namespace gorvan {

InstallPreflight installPreflight(const GuardInstaller& installer, const platform::RootPath& root)
{
    const auto executable = installer.applicationsExecutablePath();
    if (!executable)
        throw moveToApplicationsError();
    const auto hash = installer.ownCodeDirectoryHash();
    if (!hash)
        throw changedAppCopyError();
    const auto trial = guardInstallScript(installer.applicationsBundlePath(), *executable, std::nullopt, *hash,
        install::guardArchitecture, installer.appBundleVersion(), root);
    if (!trial)
        throw moveToApplicationsError();
    return InstallPreflight{*executable, *hash};
}

} // namespace gorvan
