/*
 * Stores user defaults as members of one JSON object in a file. Every read reloads the whole file.
 * Every write loads it, changes one member and replaces the file through a temporary file and a
 * rename. The mutex serialises these steps within the process. A missing or unparsable file reads
 * as an empty object, and byte values are kept as base64 strings.
 */
#include "platform/user-defaults.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "model/json-read.h"

namespace gorvan::platform {

namespace {

Json load(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return Json::object();
    std::ostringstream text;
    text << in.rdbuf();
    auto value = json::parse(text.str());
    // Anything other than a JSON object, including a parse failure, is treated as an empty object.
    return value && value->is_object() ? std::move(*value) : Json::object();
}

bool writeFully(int fd, const std::string& text)
{
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        // A zero-byte write is taken as failure so the loop cannot spin forever.
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// A temporary file beside the target, flushed, then renamed over it.
bool save(const std::string& path, const Json& object)
{
    const std::filesystem::path target(path);
    std::error_code ec;
    const auto dir = target.parent_path();
    if (!std::filesystem::exists(dir, ec)) {
        std::filesystem::create_directories(dir, ec);
        if (ec)
            return false;
        ::chmod(dir.c_str(), 0700);
    }
    std::string temp = path + ".XXXXXX";
    const int fd = mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0)
        return false;
    // The temporary file is restricted to the owner and synced before the rename, so the renamed
    // file already holds its full contents.
    const bool ok = fchmod(fd, 0600) == 0 && writeFully(fd, json::dump(object)) && fsync(fd) == 0;
    // close is always attempted first; on any failure the temporary file is unlinked and the old
    // file is left in place.
    if (::close(fd) != 0 || !ok || ::rename(temp.c_str(), path.c_str()) != 0) {
        ::unlink(temp.c_str());
        return false;
    }
    return true;
}

} // namespace

JsonFileDefaults::JsonFileDefaults(std::string path)
    : m_path(std::move(path))
{
}

std::optional<Bytes> JsonFileDefaults::data(std::string_view key)
{
    std::lock_guard lock(m_mutex);
    const auto text = json::stringMember(load(m_path), key);
    // A present member that is not valid base64 also reads as absent.
    return text ? base64Decode(*text) : std::nullopt;
}

std::optional<double> JsonFileDefaults::doubleValue(std::string_view key)
{
    std::lock_guard lock(m_mutex);
    return json::doubleMember(load(m_path), key);
}

bool JsonFileDefaults::setData(std::string_view key, const Bytes& value)
{
    std::lock_guard lock(m_mutex);
    Json object = load(m_path);
    object[std::string(key)] = base64Encode(value);
    return save(m_path, object);
}

bool JsonFileDefaults::setDouble(std::string_view key, double value)
{
    std::lock_guard lock(m_mutex);
    Json object = load(m_path);
    object[std::string(key)] = value;
    return save(m_path, object);
}

void JsonFileDefaults::remove(std::string_view key)
{
    std::lock_guard lock(m_mutex);
    Json object = load(m_path);
    // The file is rewritten only when the key existed.
    if (object.erase(std::string(key)) > 0)
        save(m_path, object);
}

std::string standardDefaultsPath()
{
    std::string base;
    const char* config = std::getenv("XDG_CONFIG_HOME");
    // Only an absolute XDG_CONFIG_HOME is used. Otherwise HOME is tried, then the password entry,
    // then "/". For example, HOME=/home/u puts the file in the app's directory under
    // /home/u/.config.
    if (config && config[0] == '/') {
        base = config;
    } else {
        const char* home = std::getenv("HOME");
        if (!home || home[0] != '/') {
            const passwd* pw = getpwuid(getuid());
            home = pw ? pw->pw_dir : "/";
        }
        base = std::string(home) + "/.config";
    }
    return base + "/pl.velocode.gorvan.mac/defaults.json";
}

std::unique_ptr<UserDefaults> makeStandardUserDefaults()
{
    return std::make_unique<JsonFileDefaults>(standardDefaultsPath());
}

} // namespace gorvan::platform
