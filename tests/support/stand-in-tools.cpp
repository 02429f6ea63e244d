#include "support/stand-in-tools.h"

#include <filesystem>
#include <fstream>

#include <sys/stat.h>

namespace gorvan::testing {

namespace {

std::string replacedAll(std::string text, std::string_view from, std::string_view to)
{
    // The search resumes past the inserted text, so a replacement that itself contains from is not
    // replaced again; "ROOT/etc" with root /tmp/gv.ab12cd becomes /tmp/gv.ab12cd/etc.
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

} // namespace

StandInTools::StandInTools(std::string root)
    : m_root(std::move(root))
    , m_log(m_root + "/.stand-in-calls")
{
}

void StandInTools::add(std::string_view absolutePath, std::string_view body) const
{
    const std::filesystem::path path = m_root + std::string(absolutePath);
    std::filesystem::create_directories(path.parent_path());
    // One line per call: the program, then each argument after a NUL.
    std::ofstream(path, std::ios::binary) << "#!/bin/sh\n"
                                             "{ printf '%s' \"$0\"; for a in \"$@\"; do printf '\\000%s' \"$a\"; "
                                             "done; printf '\\n'; } >> '"
                                          << m_log << "'\n"
                                          << replacedAll(std::string(body), "ROOT", m_root) << "\n";
    ::chmod(path.c_str(), 0755);
}

std::vector<std::vector<std::string>> StandInTools::calls() const
{
    std::vector<std::vector<std::string>> out;
    // Before any call the log does not exist, and the result is empty.
    std::ifstream in(m_log, std::ios::binary);
    for (std::string line; std::getline(in, line);) {
        std::vector<std::string> call;
        for (size_t start = 0;;) {
            // Splits on NUL: a line holding /tmp/gv.ab12cd/usr/sbin/networksetup, NUL,
            // -getdnsservers, NUL, Wi-Fi gives the path and two arguments, and the prefix strip
            // below leaves /usr/sbin/networksetup.
            const size_t end = line.find('\0', start);
            call.push_back(line.substr(start, end == std::string::npos ? std::string::npos : end - start));
            if (end == std::string::npos)
                break;
            start = end + 1;
        }
        if (!call.empty() && call.front().starts_with(m_root + "/"))
            call.front().erase(0, m_root.size());
        out.push_back(std::move(call));
    }
    return out;
}

std::vector<std::string> StandInTools::programs() const
{
    std::vector<std::string> out;
    for (const auto& call : calls())
        out.push_back(call.empty() ? std::string() : call.front());
    return out;
}

std::vector<std::vector<std::string>> StandInTools::callsOf(std::string_view absolutePath) const
{
    std::vector<std::vector<std::string>> out;
    for (const auto& call : calls()) {
        if (!call.empty() && call.front() == absolutePath)
            out.emplace_back(call.begin() + 1, call.end());
    }
    return out;
}

void installStandInTool(const TempDir& root, const std::string& absolutePath, const std::string& body)
{
    StandInTools(root.path()).add(absolutePath, body.empty() ? "exit 0" : body);
}

std::vector<std::vector<std::string>> toolCalls(const TempDir& root)
{
    return StandInTools(root.path()).calls();
}

} // namespace gorvan::testing
