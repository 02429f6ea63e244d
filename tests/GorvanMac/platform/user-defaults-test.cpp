/*
 * Tests JsonFileDefaults, a store of named byte and double values kept in one JSON file, and the
 * standard path built from XDG_CONFIG_HOME. Two instances on one path must see each other's writes
 * and removals, and a damaged file must read as empty while still accepting writes.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include <sys/stat.h>

#include "platform/user-defaults.h"
#include "support/temp-dir.h"

using namespace gorvan;
using platform::Bytes;

TEST(UserDefaults, KeepsValuesAcrossInstancesAndWritesPrivately)
{
    gorvan::testing::TempDir dir;
    const std::string path = dir.file("cfg/pl.velocode.gorvan.mac/defaults.json");
    platform::JsonFileDefaults defaults(path);
    EXPECT_FALSE(defaults.data("k"));
    // Removing an absent key must leave the disk untouched: neither the file nor its folders
    // appear.
    defaults.remove("k"); // nothing there: no file is created
    EXPECT_FALSE(std::filesystem::exists(path));

    const Bytes value{0, 1, 2, 255};
    ASSERT_TRUE(defaults.setData("k", value));
    ASSERT_TRUE(defaults.setDouble("t", 1767225600.25));

    // A second instance on the same path must read what the first one wrote.
    platform::JsonFileDefaults other(path);
    EXPECT_EQ(other.data("k"), value);
    EXPECT_EQ(other.doubleValue("t"), 1767225600.25);
    // A key holds one kind of value, and reading it as the other kind gives nothing.
    EXPECT_FALSE(other.doubleValue("k")); // another kind of value
    EXPECT_FALSE(other.data("t"));

    other.remove("k");
    // The removal through the other instance must show through the first.
    EXPECT_FALSE(defaults.data("k"));
    EXPECT_EQ(defaults.doubleValue("t"), 1767225600.25);

    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    // The file is private to its owner (0600), and the folder created for it is 0700.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(stat(dir.file("cfg/pl.velocode.gorvan.mac").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // Nothing is left beside the file by the atomic replacement.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.file("cfg/pl.velocode.gorvan.mac")),
                  std::filesystem::directory_iterator()),
        1);
}

TEST(UserDefaults, DamagedFileReadsAsEmpty)
{
    gorvan::testing::TempDir dir;
    // Malformed JSON, a JSON array, a JSON string and an empty file must all read as an empty
    // store, and a write over each must still succeed.
    for (const char* text : {"{not json", "[1,2]", "\"text\"", ""}) {
        dir.write("d.json", text);
        platform::JsonFileDefaults defaults(dir.file("d.json"));
        EXPECT_FALSE(defaults.data("k")) << text;
        ASSERT_TRUE(defaults.setDouble("t", 2)) << text;
        EXPECT_EQ(defaults.doubleValue("t"), 2) << text;
    }
}

TEST(UserDefaults, StandardPathFollowsTheConfigHome)
{
    const char* saved = std::getenv("XDG_CONFIG_HOME");
    const std::string restore = saved ? saved : "";
    setenv("XDG_CONFIG_HOME", "/tmp/gv-config", 1);
    EXPECT_EQ(platform::standardDefaultsPath(), "/tmp/gv-config/pl.velocode.gorvan.mac/defaults.json");
    // A relative XDG_CONFIG_HOME is ignored in favour of .config under the home folder, so only
    // the path's ending is checked.
    setenv("XDG_CONFIG_HOME", "relative", 1);
    EXPECT_TRUE(platform::standardDefaultsPath().ends_with("/.config/pl.velocode.gorvan.mac/defaults.json"));
    if (saved)
        setenv("XDG_CONFIG_HOME", restore.c_str(), 1);
    else
        unsetenv("XDG_CONFIG_HOME");
}
