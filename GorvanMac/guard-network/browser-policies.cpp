/*
 * Builds the browser DNS policy property lists and writes them into a policy folder, keeping a
 * manifest of the paths the guard is allowed to manage. applyBrowserPolicies reads the manifest
 * and expands browserPolicyFiles into one file per browser identifier. It keeps the paths that are
 * either absent or already listed, and serializes each one with xmlPropertyList. needsWrite then
 * drops files that are unchanged or that hold foreign keys. Newly created paths are appended to
 * the manifest before any file is replaced, and removeListedFiles later deletes exactly what that
 * manifest names.
 */
#include "guard-network/browser-policies.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <filesystem>

#include <sys/stat.h>

#include "guard-network/system-hardening.h"

namespace gorvan {

namespace {

// Each identifier becomes one file, folder + "/" + identifier + ".plist", holding the Chromium
// dictionary.
constexpr std::array<std::string_view, 20> chromiumFamily{
    "com.google.Chrome", "com.google.Chrome.beta", "com.google.Chrome.dev", "com.google.Chrome.canary",
    "com.microsoft.Edge", "com.microsoft.Edge.Beta", "com.microsoft.Edge.Dev", "com.microsoft.Edge.Canary",
    "com.microsoft.edgemac", "com.microsoft.edgemac.Beta", "com.microsoft.edgemac.Dev",
    "com.microsoft.edgemac.Canary", "org.chromium.Chromium", "com.vivaldi.Vivaldi", "com.vivaldi.Vivaldi.snapshot",
    "com.operasoftware.Opera", "com.operasoftware.OperaGX", "com.operasoftware.OperaNext",
    "com.operasoftware.OperaDeveloper", "company.thebrowser.Browser",
};

// Brave is copied from the Chromium dictionary after ExtensionSettings may have been added, so it
// carries those keys plus TorDisabled.
constexpr std::array<std::string_view, 3> braveChannels{
    "com.brave.Browser", "com.brave.Browser.beta", "com.brave.Browser.nightly"};

constexpr std::array<std::string_view, 3> firefoxChannels{
    "org.mozilla.firefox", "org.mozilla.firefoxdeveloperedition", "org.mozilla.nightly"};

bool existsAt(const std::string& path)
{
    struct stat info{};
    // lstat does not follow links, so a dangling symlink still counts as existing, and an unlisted
    // one is left alone.
    return ::lstat(path.c_str(), &info) == 0;
}

// Every missing directory of `folder`, each with mode 0755 whatever the umask.
void createFolder(const std::filesystem::path& folder)
{
    std::filesystem::path partial;
    for (const auto& part : folder) {
        partial /= part;
        // mkdir's mode is reduced by the umask, hence the chmod on success; EEXIST moves on to the
        // next component, any other error stops. For "/Library/Managed Preferences" the tries are
        // "/", "/Library", then the full path.
        if (::mkdir(partial.c_str(), 0755) == 0)
            ::chmod(partial.c_str(), 0755);
        else if (errno != EEXIST)
            return;
    }
}

// Whether the guard may put `data` at `path` now: no file there yet, or a
// listed file that differs and holds only managed keys.
bool needsWrite(const std::string& path, bool existed, const std::string& data)
{
    if (!existed)
        return true;
    // Browsers' policy folders are the system's: a link there is followed.
    const auto bytes = MacSystemHardening::readFileBytes(path, MacSystemHardening::maxStateFileBytes,
                                                         MacSystemHardening::LinkAtPath::follow);
    // An unreadable file or one already holding exactly `data` is not rewritten.
    if (!bytes || *bytes == data)
        return false;
    const auto keys = propertyListDictionaryKeys(*bytes);
    // A file whose keys cannot be read as a plist dictionary is left untouched.
    if (!keys)
        return false;
    const std::set<std::string>& managed = managedPolicyKeys();
    // Somebody who added settings of their own keeps the file as it is.
    return std::all_of(keys->begin(), keys->end(), [&](const std::string& key) { return managed.contains(key); });
}

std::string manifestText(const std::vector<std::string>& paths)
{
    std::string text;
    for (const std::string& path : paths)
        text += path + "\n";
    return text;
}

} // namespace

const std::set<std::string>& managedPolicyKeys()
{
    static const std::set<std::string> keys{
        "DnsOverHttpsMode", "TorDisabled", "EnterprisePoliciesEnabled", "DNSOverHTTPS", "ExtensionSettings"};
    return keys;
}

std::vector<BrowserPolicyFile> browserPolicyFiles(const std::string& folder, bool blockBypass)
{
    using V = PlistValue;
    V::Dictionary chromium{{"DnsOverHttpsMode", V::makeText("off")}};
    if (blockBypass)
        chromium["ExtensionSettings"] = V::makeDictionary({{"*",
            V::makeDictionary({{"blocked_permissions", V::makeArray({V::makeText("proxy"), V::makeText("vpnProvider")})}})}});
    // Copied after the optional ExtensionSettings insertion so that Brave gets the same extension
    // block.
    V::Dictionary brave = chromium;
    brave["TorDisabled"] = V::makeBoolean(true);
    const V::Dictionary firefox{
        {"EnterprisePoliciesEnabled", V::makeBoolean(true)},
        {"DNSOverHTTPS", V::makeDictionary({{"Enabled", V::makeBoolean(false)}, {"Locked", V::makeBoolean(true)}})},
    };

    std::vector<BrowserPolicyFile> files;
    const auto add = [&](const auto& identifiers, const V::Dictionary& dictionary) {
        for (std::string_view identifier : identifiers)
            files.push_back({folder + "/" + std::string(identifier) + ".plist", V::makeDictionary(dictionary)});
    };
    add(chromiumFamily, chromium);
    add(braveChannels, brave);
    add(firefoxChannels, firefox);
    return files;
}

std::vector<std::string> readPolicyManifest(const std::string& manifestPath)
{
    std::vector<std::string> paths;
    const auto text = MacSystemHardening::readTextFile(manifestPath, MacSystemHardening::maxStateFileBytes);
    if (!text)
        return paths;
    std::string_view rest = *text;
    while (!rest.empty()) {
        // Splits on either \r or \n; in "a\r\nb" the \n left after "a" gives end == 0 and is
        // skipped, yielding "a" and "b". A last line without a newline is kept through npos.
        const std::size_t end = rest.find_first_of("\r\n");
        if (end != 0)
            paths.emplace_back(rest.substr(0, end));
        if (end == std::string_view::npos)
            break;
        rest.remove_prefix(end + 1);
    }
    return paths;
}

void applyBrowserPolicies(const std::string& folder, const std::string& manifestPath, bool blockBypass)
{
    // Not const: after a successful manifest write it is replaced, so later isListed calls see the
    // new paths.
    std::vector<std::string> listed = readPolicyManifest(manifestPath);
    const auto isListed = [&](const std::string& path) {
        return std::find(listed.begin(), listed.end(), path) != listed.end();
    };

    struct Candidate {
        std::string path;
        bool existed;
        PlistValue dictionary;
    };
    std::vector<Candidate> writable;
    for (BrowserPolicyFile& file : browserPolicyFiles(folder, blockBypass)) {
        const bool existed = existsAt(file.path);
        // An existing file that the manifest does not list belongs to someone else and is never a
        // candidate.
        if (!existed || isListed(file.path))
            writable.push_back({std::move(file.path), existed, std::move(file.dictionary)});
    }
    // Returning here means the folder is not created when there is nothing to write.
    if (writable.empty())
        return;
    if (!existsAt(folder))
        createFolder(folder);

    struct Write {
        std::string path;
        std::string data;
    };
    std::vector<Write> writes;
    std::vector<std::string> newlyListed;
    for (const Candidate& candidate : writable) {
        std::optional<std::string> data = xmlPropertyList(candidate.dictionary);
        // A dictionary that fails to serialize is skipped without affecting the others.
        if (!data || !needsWrite(candidate.path, candidate.existed, *data))
            continue;
        if (!isListed(candidate.path))
            newlyListed.push_back(candidate.path);
        writes.push_back({candidate.path, std::move(*data)});
    }

    // The manifest first: a file is never on disk before the clean-ups can
    // find it in the list.
    if (!newlyListed.empty()) {
        std::vector<std::string> updated = listed;
        updated.insert(updated.end(), newlyListed.begin(), newlyListed.end());
        // `listed` changes only on success; if the manifest write fails, the new paths stay
        // unlisted and the filter below skips their writes.
        if (MacSystemHardening::writeRootOnlyFile(manifestText(updated), manifestPath))
            listed = std::move(updated);
    }
    for (const Write& write : writes)
        if (isListed(write.path))
            MacSystemHardening::replaceFileAtomically(write.data, write.path, 0644, std::nullopt);
}

namespace MacSystemHardening {

void removeListedFiles(const std::string& manifestPath)
{
    std::error_code ignored;
    for (const std::string& path : readPolicyManifest(manifestPath))
        std::filesystem::remove(path, ignored);
    // The manifest is removed even when some listed files could not be deleted.
    std::filesystem::remove(manifestPath, ignored);
}

} // namespace MacSystemHardening

} // namespace gorvan
