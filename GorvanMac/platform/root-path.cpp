/*
 * Joins an absolute path under a root prefix kept without trailing slashes, so root "/" becomes
 * empty and paths under it stay unchanged.
 */
#include "platform/root-path.h"

namespace gorvan::platform {

RootPath::RootPath(std::string root)
    : m_root(std::move(root))
{
    while (!m_root.empty() && m_root.back() == '/')
        m_root.pop_back();
}

std::string RootPath::resolve(std::string_view absolutePath) const
{
    std::string out = m_root;
    // An empty or relative path gets a separator: resolve("etc") under "/tmp/r" is "/tmp/r/etc".
    if (absolutePath.empty() || absolutePath.front() != '/')
        out.push_back('/');
    out.append(absolutePath);
    return out;
}

} // namespace gorvan::platform
