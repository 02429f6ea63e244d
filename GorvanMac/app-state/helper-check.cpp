/*
 * Decides whether the running app should offer to install or update the guard by comparing its own
 * executable with the helper installed under `root`. The checks go in order: path, then the
 * launchd job's mention of the helper, then the SHA-256 digests of both files.
 */
#include "app-state/helper-check.h"

#include <fstream>
#include <iterator>

#include "filtering/unicode-text.h"
#include "guard/install-scripts.h"
#include "platform/crypto.h"

namespace gorvan {

namespace {

std::optional<std::string> readText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A read error, or text that is not well-formed Unicode, counts as unreadable, the same as a
    // missing file.
    if (in.bad() || !unicode::isWellFormed(text))
        return std::nullopt;
    return text;
}

} // namespace

bool installedHelperDiffers(const std::optional<std::string>& runningExecutable, const platform::RootPath& root)
{
    if (!runningExecutable)
        return false;
    const std::string helper = root.resolve(install::helperToolPath);
    if (*runningExecutable == helper)
        return false;
    if (!runningExecutable->starts_with(root.resolve(install::appBundlePath) + "/"))
        return false;

    const auto job = readText(root.resolve(install::launchdJobPath));
    if (!job || job->find(helper) == std::string::npos)
        return true;

    const auto running = platform::sha256OfFile(*runningExecutable);
    const auto installed = platform::sha256OfFile(helper);
    // A digest that fails on either side counts as differing.
    return !running || !installed || *running != *installed;
}

} // namespace gorvan
