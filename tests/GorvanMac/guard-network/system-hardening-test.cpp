/*
 * Tests two file helpers of the hardening code: writeRootOnlyFile and readFileBytes. The cases
 * expect writeRootOnlyFile to create missing parent directories as 0700, leave an existing
 * parent's mode alone, and replace the target with a 0600 regular file, even when the target is a
 * symbolic link, leaving no temporary file behind. readFileBytes must return bytes only for
 * regular files no larger than the given bound. statOf inspects a link itself rather than its
 * target, and namesIn lists a directory so that leftovers show up as extra names. The concurrent
 * case checks that a reader never sees a partly written file.
 */
#include "guard-network/system-hardening.h"

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "support/temp-dir.h"

using namespace gorvan;
using gorvan::testing::TempDir;
namespace fs = std::filesystem;

namespace {

// Uses lstat rather than stat, so a link left at the path reports as a link and fails the S_ISREG
// checks. A failed call is recorded against the path and the zeroed struct is returned, so the
// checks that follow fail too.
struct stat statOf(const std::string& path)
{
    struct stat info{};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info;
}

// Only the files a test expects: no temporary file may stay behind.
std::vector<std::string> namesIn(const std::string& directory)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(directory))
        names.push_back(entry.path().filename());
    // directory_iterator order is unspecified, so sorting makes the comparison against a fixed
    // vector deterministic.
    std::sort(names.begin(), names.end());
    return names;
}

TEST(RootOnlyFile, CreatesMissingDirectoriesAndARootOnlyFile)
{
    TempDir dir;
    const std::string path = dir.file("Library/Application Support/Gorvan/state.json");
    ASSERT_TRUE(MacSystemHardening::writeRootOnlyFile(R"({"a":1})", path));

    EXPECT_EQ(dir.read("Library/Application Support/Gorvan/state.json"), R"({"a":1})");
    const struct stat file = statOf(path);
    EXPECT_TRUE(S_ISREG(file.st_mode));
    // Masking with 07777 keeps the permission, setuid, setgid and sticky bits and drops the file
    // type, so 0600 also proves that no special bit is set.
    EXPECT_EQ(file.st_mode & 07777, 0600u);
    EXPECT_EQ(file.st_uid, ::geteuid());
    // The group is only checked when the test runs as root, since otherwise the group a new file
    // gets depends on the running user.
    if (::geteuid() == 0) {
        EXPECT_EQ(file.st_gid, 0u);
    }
    // The call created each of these three directories, so each must be exactly 0700.
    for (const char* created : {"Library", "Library/Application Support", "Library/Application Support/Gorvan"})
        EXPECT_EQ(statOf(dir.file(created)).st_mode & 07777, 0700u) << created;
}

TEST(RootOnlyFile, ReplacesAFileWholeAndLeavesADirectoryAsItWas)
{
    TempDir dir;
    fs::create_directories(dir.file("state"));
    ::chmod(dir.file("state").c_str(), 0755);
    // 5000 bytes are followed by a 3-byte write, so rewriting in place without truncating would
    // leave the tail of the old 'o's after "new".
    dir.write("state/pause-state.json", std::string(5000, 'o'));
    ::chmod(dir.file("state/pause-state.json").c_str(), 0644);

    ASSERT_TRUE(MacSystemHardening::writeRootOnlyFile("new", dir.file("state/pause-state.json")));
    EXPECT_EQ(dir.read("state/pause-state.json"), "new");
    EXPECT_EQ(statOf(dir.file("state/pause-state.json")).st_mode & 07777, 0600u);
    // The parent already existed with 0755. Only directories the helper creates itself get 0700.
    EXPECT_EQ(statOf(dir.file("state")).st_mode & 07777, 0755u);
    // A single name proves that no temporary file was left beside the target.
    EXPECT_EQ(namesIn(dir.file("state")), std::vector<std::string>{"pause-state.json"});
}

TEST(RootOnlyFile, ReplacesALinkAtThePathInsteadOfWritingThroughIt)
{
    TempDir dir;
    dir.write("elsewhere/victim", "keep me");
    fs::create_directories(dir.file("state"));
    // The target path is a link to a file outside the state directory, so writing through it would
    // overwrite "keep me".
    fs::create_symlink(dir.file("elsewhere/victim"), dir.file("state/credentials.json"));

    ASSERT_TRUE(MacSystemHardening::writeRootOnlyFile("secret", dir.file("state/credentials.json")));
    EXPECT_EQ(dir.read("elsewhere/victim"), "keep me");
    // statOf uses lstat, so S_ISREG here means the link itself was replaced, not followed.
    EXPECT_TRUE(S_ISREG(statOf(dir.file("state/credentials.json")).st_mode));
    EXPECT_EQ(dir.read("state/credentials.json"), "secret");
}

TEST(RootOnlyFile, FailsWithoutLeavingAnythingBehind)
{
    TempDir dir;
    dir.write("plain-file", "x");
    fs::create_directories(dir.file("state/a-directory"));
    // Three paths that cannot become a file: a parent that is a regular file, a directory already
    // at the target, and a trailing slash that leaves no file name.
    const std::pair<std::string, std::string> cases[] = {
        {"parent below a regular file", dir.file("plain-file/state.json")},
        {"target is a directory", dir.file("state/a-directory")},
        {"no file name", dir.file("state/")},
    };
    for (const auto& [what, path] : cases) {
        SCOPED_TRACE(what);
        EXPECT_FALSE(MacSystemHardening::writeRootOnlyFile("data", path));
    }
    // After the failures, the surrounding files must be unchanged and no temporary file may be
    // left in state or in the existing directory.
    EXPECT_EQ(dir.read("plain-file"), "x");
    EXPECT_EQ(namesIn(dir.file("state")), std::vector<std::string>{"a-directory"});
    EXPECT_TRUE(fs::is_empty(dir.file("state/a-directory")));
}

TEST(RootOnlyFile, AReaderSeesTheOldFileOrTheWholeNewOne)
{
    TempDir dir;
    const std::string path = dir.file("state.json");
    // The sizes differ (100000 versus 30000), so a read that mixes the two or catches a shortened
    // file cannot equal either.
    const std::string a(100000, 'a');
    const std::string b(30000, 'b');
    ASSERT_TRUE(MacSystemHardening::writeRootOnlyFile(a, path));

    std::atomic<bool> done{false};
    std::atomic<int> mixed{0};
    std::thread reader([&] {
        while (!done) {
            const std::string seen = dir.read("state.json");
            // Any other content, including an empty read, counts as mixed; the test expects zero
            // such reads across all 200 writes.
            if (seen != a && seen != b)
                ++mixed;
        }
    });
    // i = 0 writes b and i = 1 writes a, so the content alternates on every one of the 200 calls.
    for (int i = 0; i < 200; ++i)
        ASSERT_TRUE(MacSystemHardening::writeRootOnlyFile(i % 2 ? a : b, path));
    done = true;
    reader.join();
    EXPECT_EQ(mixed, 0);
}

TEST(BoundedReader, TakesOnlyRegularFilesWithinTheirBound)
{
    using MacSystemHardening::LinkAtPath;
    TempDir dir;
    dir.write("small", "abc");
    dir.write("empty", "");
    // 4096 bytes equals the bound passed below and must be read; 4097 is one byte over and must be
    // refused.
    dir.write("at-bound", std::string(4096, 'x'));
    dir.write("over-bound", std::string(4097, 'x'));
    fs::create_directories(dir.file("folder"));
    ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0600), 0);
    fs::create_symlink(dir.file("small"), dir.file("link"));
    fs::create_symlink(dir.file("nowhere"), dir.file("dangling"));
    // A link to itself cannot be resolved, so following it must end in nullopt rather than a hang.
    fs::create_symlink(dir.file("loop"), dir.file("loop"));
    // A file that claims a gigabyte and holds none of it.
    { std::ofstream(dir.file("sparse")); }
    // Nothing is written to the sparse file, so the refusal must come from the reported size
    // alone.
    ASSERT_EQ(::truncate(dir.file("sparse").c_str(), off_t{1} << 30), 0);
    const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string socketPath = dir.file("socket");
    std::copy(socketPath.begin(), socketPath.end(), address.sun_path);
    // Binding creates a socket file at the path, giving the reader a second non-regular type to
    // refuse even with links followed.
    ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);

    struct Case {
        const char* name;
        LinkAtPath links;
        std::optional<std::string> expected;
    };
    // The follow cases show that a followed link still needs a regular target. A fifo, a socket, a
    // dangling link and a looping link all give nullopt, while the link to "small" reads like the
    // file itself.
    const Case cases[] = {
        {"small", LinkAtPath::refuse, "abc"},
        {"empty", LinkAtPath::refuse, ""},
        {"at-bound", LinkAtPath::refuse, std::string(4096, 'x')},
        {"over-bound", LinkAtPath::refuse, std::nullopt},
        {"sparse", LinkAtPath::refuse, std::nullopt},
        {"missing", LinkAtPath::refuse, std::nullopt},
        {"folder", LinkAtPath::refuse, std::nullopt},
        {"fifo", LinkAtPath::refuse, std::nullopt},
        {"fifo", LinkAtPath::follow, std::nullopt},
        {"socket", LinkAtPath::follow, std::nullopt},
        {"link", LinkAtPath::refuse, std::nullopt},
        {"link", LinkAtPath::follow, "abc"},
        {"dangling", LinkAtPath::follow, std::nullopt},
        {"loop", LinkAtPath::follow, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (c.links == LinkAtPath::follow ? ", links followed" : ""));
        // Every case uses the 4096-byte bound, and nullopt is the one result for missing files,
        // wrong types and oversize files alike.
        EXPECT_EQ(MacSystemHardening::readFileBytes(dir.file(c.name), 4096, c.links), c.expected);
    }
    ::close(listener);
}

} // namespace
