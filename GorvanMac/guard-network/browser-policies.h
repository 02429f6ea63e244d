#pragma once

// Managed preferences that switch off the browsers' own DNS-over-HTTPS and,
// while bypass blocking is on, forbid extensions the proxy and VPN
// permissions. The guard never overwrites a policy file that somebody else
// put there: it writes a file only where none exists, or where the file is
// one it listed in its manifest and holds nothing but keys the guard manages.
//
// Paths here are file-system paths, already under any root prefix.

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "guard-network/property-list.h"

namespace gorvan {

inline constexpr std::string_view managedPreferencesFolder = "/Library/Managed Preferences";
inline constexpr std::string_view browserPolicyManifestPath = "/Library/Application Support/Gorvan/browser-policies.txt";

struct BrowserPolicyFile {
    std::string path;
    PlistValue dictionary;

    bool operator==(const BrowserPolicyFile&) const = default;
};

// The top-level keys that the guard writes; a file holding only these is the
// guard's to overwrite.
const std::set<std::string>& managedPolicyKeys();

// The 26 files: 20 Chromium-family browsers, 3 Brave and 3 Firefox channels.
std::vector<BrowserPolicyFile> browserPolicyFiles(const std::string& folder, bool blockBypass);

// Writes the files that differ from what they should hold, where the guard
// may. Paths about to be written for the first time go into the manifest
// before their files do, so the clean-ups find every file the guard wrote;
// when the manifest cannot be written, no new file is created. Failures are
// per file and silent: the next run tries again.
void applyBrowserPolicies(const std::string& folder, const std::string& manifestPath, bool blockBypass);

// The manifest's paths: one a line, empty lines dropped, lines kept exactly
// as they stand; nothing when it is missing or unreadable.
std::vector<std::string> readPolicyManifest(const std::string& manifestPath);

namespace MacSystemHardening {

// Deletes every file that the manifest lists, then the manifest; errors
// (a file already gone) are ignored.
void removeListedFiles(const std::string& manifestPath);

} // namespace MacSystemHardening

} // namespace gorvan
