/*
 * Checks that computerName reads the pretty host name from etc/machine-info under a temporary root
 * and falls back to localHostName when the file is absent or gives no usable name. Each case
 * builds its own TempDir, so no case sees another case's file.
 */
#include <gtest/gtest.h>

#include "platform/machine-identity.h"
#include "support/temp-dir.h"

using namespace gorvan::platform;
using gorvan::testing::TempDir;

TEST(ComputerName, ThePrettyNameOfTheHostSettingsComesFirst)
{
    struct Case {
        const char* file;
        const char* name;
    };
    // The cases cover double quotes, single quotes around double quotes, a backslash-escaped
    // space, escaped quotes inside double quotes, and surrounding spaces with a CRLF line end and
    // non-ASCII text.
    const Case cases[] = {
        {"PRETTY_HOSTNAME=\"Laptop Oli\"\n", "Laptop Oli"},
        {"ICON_NAME=computer-laptop\nPRETTY_HOSTNAME='Komputer \"Zosi\"'\nCHASSIS=laptop\n", "Komputer \"Zosi\""},
        {"PRETTY_HOSTNAME=Mac\\ Jasia\n", "Mac Jasia"},
        {"PRETTY_HOSTNAME=\"Komputer \\\"Ani\\\"\"\n", "Komputer \"Ani\""},
        {"  PRETTY_HOSTNAME=\"Łukasza Mac\"  \r\n", "Łukasza Mac"},
    };
    for (const Case& c : cases) {
        TempDir root;
        root.write("/etc/machine-info", c.file);
        EXPECT_EQ(computerName(RootPath(root.path())), std::optional<std::string>(c.name)) << c.file;
    }
}

TEST(ComputerName, WithoutAPrettyNameItIsTheHostName)
{
    // An empty value, a value of spaces only, a file without the key and no file at all (the
    // nullptr entry) must each give the host name.
    const char* const files[] = {"", "PRETTY_HOSTNAME=\n", "PRETTY_HOSTNAME=\"  \"\n", "ICON_NAME=computer\n", nullptr};
    for (const char* file : files) {
        TempDir root;
        if (file)
            root.write("/etc/machine-info", file);
        EXPECT_EQ(computerName(RootPath(root.path())), localHostName()) << (file ? file : "(no file)");
    }
}
