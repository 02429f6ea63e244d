#pragma once

#include <string>

namespace gorvan::testing {

// A fresh directory under /tmp with a short name (unix socket paths must stay
// under 104 bytes), removed with everything in it when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return m_path; }
    // path() + "/" + relative, creating no directories.
    std::string file(const std::string& relative) const;
    // Writes text to path() + relative, creating parent directories.
    void write(const std::string& relative, const std::string& text) const;
    std::string read(const std::string& relative) const;

private:
    std::string m_path;
};

} // namespace gorvan::testing
