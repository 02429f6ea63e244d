/*
 * Owns a uniquely named directory made by mkdtemp and removed recursively on destruction, with
 * helpers to address, write and read files inside it.
 */
#include "support/temp-dir.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace gorvan::testing {

TempDir::TempDir()
{
    char pattern[] = "/tmp/gv.XXXXXX";
    if (!mkdtemp(pattern))
        throw std::runtime_error("mkdtemp failed");
    m_path = pattern;
}

TempDir::~TempDir()
{
    std::error_code ignored;
    // The error_code overload keeps the destructor from throwing.
    std::filesystem::remove_all(m_path, ignored);
}

std::string TempDir::file(const std::string& relative) const
{
    // A leading slash is not doubled: file("/var/x") and file("var/x") both give path() +
    // "/var/x".
    return m_path + (relative.starts_with('/') ? "" : "/") + relative;
}

void TempDir::write(const std::string& relative, const std::string& text) const
{
    const std::filesystem::path target = file(relative);
    std::filesystem::create_directories(target.parent_path());
    std::ofstream(target, std::ios::binary) << text;
}

std::string TempDir::read(const std::string& relative) const
{
    std::ifstream in(file(relative), std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

} // namespace gorvan::testing
