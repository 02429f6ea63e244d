/*
 * Checks the three text functions that manage the guard's block in a hosts file, and the file
 * update built on them. composeHostsBlock turns a policy and an optional rule set into lines
 * wrapped in markers. stripHostsBlock removes the first complete block. replaceHostsBlock strips
 * and then appends a fresh block, returning nothing when the text would not change.
 * MacSystemHardening::updateHostsFile applies this to a real file in a temporary directory, and
 * the fixture's stat helper lets tests check mode, owner and inode afterwards.
 */
#include "guard-network/hosts-block.h"

#include <filesystem>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/temp-dir.h"

using namespace gorvan;
using gorvan::testing::TempDir;
namespace fs = std::filesystem;

namespace {

using YouTube = Policy::Protection::YouTubeMode;

// Sets only the three protection switches; every other field keeps Policy's defaults.
Policy policyWith(bool blockBypass, bool safeSearch, YouTube youtube)
{
    Policy policy;
    policy.protection.blockBypass = blockBypass;
    policy.protection.safeSearch = safeSearch;
    policy.protection.youtubeMode = youtube;
    return policy;
}

DynamicRules rulesWith(DynamicSafeSearchAddresses addresses)
{
    DynamicRules rules;
    rules.safeSearchIPs = DynamicSafeSearchIPs(std::move(addresses));
    return rules;
}

// These lines appear when no policy is known yet and whenever blockBypass is set, each pointing a
// name at 0.0.0.0.
const std::string relayLines = "0.0.0.0 mask.icloud.com\n"
                               "0.0.0.0 mask-h2.icloud.com\n"
                               "0.0.0.0 mask-api.icloud.com\n";

// Wraps lines in the begin and end markers with no line feed after the end marker; the writer adds
// that one.
std::string block(const std::string& lines)
{
    return "# BEGIN GORVAN GUARD\n" + lines + "# END GORVAN GUARD";
}

std::string videoLine(const std::string& address)
{
    return address + " www.youtube.com m.youtube.com youtubei.googleapis.com youtube.googleapis.com\n";
}

TEST(HostsBlock, ComposesTheLinesThePolicyAsksFor)
{
    const std::string builtInSearch = "216.239.38.120 www.google.com google.com www.google.pl google.pl "
                                      "images.google.com images.google.pl\n"
                                      "204.79.197.220 www.bing.com bing.com\n"
                                      "40.114.177.246 duckduckgo.com www.duckduckgo.com\n"
                                      "3.33.205.124 search.brave.com\n"
                                      "103.169.142.8 pixabay.com www.pixabay.com\n";
    const Policy nothing = policyWith(false, false, YouTube::off);
    const Policy searchOnly = policyWith(false, true, YouTube::off);
    const Policy standard = policyWith(true, true, YouTube::moderate);
    const Policy strict = policyWith(false, false, YouTube::strict);
    const Policy moderate = policyWith(false, false, YouTube::moderate);
    const DynamicRules noAddresses;
    const DynamicRules googleOnly = rulesWith({.googleSafeIPv4 = "216.239.38.121"});
    const DynamicRules videoOverrides
        = rulesWith({.googleSafeIPv4 = "3.3.3.3", .youtubeStrictIPv4 = "1.1.1.1", .youtubeModerateIPv4 = "2.2.2.2"});
    const DynamicRules allOverrides = rulesWith({.googleSafeIPv4 = "10.0.0.1", .bingSafeIPv4 = "10.0.0.2",
        .ddgSafeIPv4 = "10.0.0.3", .braveSafeIPv4 = "10.0.0.4", .pixabaySafeIPv4 = "10.0.0.5"});

    struct Case {
        const char* name;
        const Policy* policy;
        const DynamicRules* rules;
        std::string expected;
    };
    // Without a policy only the relay lines appear and the rule set is ignored. A policy asking
    // for nothing yields an empty string, not an empty block. Lines come in the order relay,
    // search, video. Strict YouTube falls back to the Google search address, overridden or not,
    // when it has no override of its own. Moderate keeps its own built-in address even when a
    // Google override exists.
    const Case cases[] = {
        {"no policy yet", nullptr, nullptr, block(relayLines)},
        {"no policy, any rule set", nullptr, &allOverrides, block(relayLines)},
        {"nothing asked for", &nothing, &allOverrides, ""},
        {"built-in search addresses", &searchOnly, &noAddresses, block(builtInSearch)},
        {"default protection", &standard, nullptr, block(relayLines + builtInSearch + videoLine("216.239.38.119"))},
        {"search overrides",
         &searchOnly,
         &allOverrides,
         block("10.0.0.1 www.google.com google.com www.google.pl google.pl images.google.com images.google.pl\n"
               "10.0.0.2 www.bing.com bing.com\n"
               "10.0.0.3 duckduckgo.com www.duckduckgo.com\n"
               "10.0.0.4 search.brave.com\n"
               "10.0.0.5 pixabay.com www.pixabay.com\n")},
        {"strict without addresses", &strict, nullptr, block(videoLine("216.239.38.120"))},
        {"strict takes the Google override", &strict, &googleOnly, block(videoLine("216.239.38.121"))},
        {"strict takes its own override first", &strict, &videoOverrides, block(videoLine("1.1.1.1"))},
        {"moderate without addresses", &moderate, &googleOnly, block(videoLine("216.239.38.119"))},
        {"moderate override", &moderate, &videoOverrides, block(videoLine("2.2.2.2"))},
    };
    for (const Case& c : cases)
        EXPECT_EQ(composeHostsBlock(c.policy, c.rules), c.expected) << c.name;
}

TEST(HostsBlock, OnlyAddressesThatReadAsIPv4ReachTheFile)
{
    const Policy search = policyWith(false, true, YouTube::strict);
    // Each value is judged on its own. The Google value, holding a line feed and a second host, is
    // rejected, so the built-in Google address is used, and strict video inherits it in place of
    // its IPv6 value. Whitespace around the Bing value is trimmed and the value accepted. The
    // empty Brave value falls back to the built-in address.
    const DynamicRules rules = rulesWith({
        .googleSafeIPv4 = "1.2.3.4\n6.6.6.6 bank.example",
        .youtubeStrictIPv4 = "2001:db8::1",
        .bingSafeIPv4 = "  5.6.7.8\n",
        .ddgSafeIPv4 = "52.142.124.215", // older services still send it
        .braveSafeIPv4 = "",
        .pixabaySafeIPv4 = "104.18.40.96",
    });
    const std::string composed = composeHostsBlock(&search, &rules);
    // The DuckDuckGo and Pixabay values given above do not replace their built-in addresses
    // either.
    EXPECT_EQ(composed,
              block("216.239.38.120 www.google.com google.com www.google.pl google.pl images.google.com "
                    "images.google.pl\n"
                    "5.6.7.8 www.bing.com bing.com\n"
                    "40.114.177.246 duckduckgo.com www.duckduckgo.com\n"
                    "3.33.205.124 search.brave.com\n"
                    "103.169.142.8 pixabay.com www.pixabay.com\n"
                    + videoLine("216.239.38.120")));
}

TEST(HostsBlock, StripsTheFirstBlockAndKeepsEverythingElse)
{
    const std::string guard = block("0.0.0.0 mask.icloud.com\n");
    struct Case {
        const char* name;
        std::string text;
        std::string expected;
    };
    // Stripping removes the block, its trailing line feed and one empty line before it, and only
    // the first complete block goes. Text with a lone marker, or with an end before a begin, comes
    // back as it was. When an orphaned begin precedes a real block, the stripped block starts at
    // the begin nearest its end, so the lines after the orphan stay.
    const Case cases[] = {
        {"no block", "127.0.0.1 localhost\n", "127.0.0.1 localhost\n"},
        {"after an empty line", "127.0.0.1 localhost\n\n" + guard + "\n", "127.0.0.1 localhost\n"},
        {"in the middle", "a\n\n" + guard + "\nb\n", "a\nb\n"},
        {"without an empty line", "a\n" + guard + "\nb", "a\nb"},
        {"at the very start", guard + "\nb\n", "b\n"},
        {"without a final line feed", "a\n\n" + guard, "a\n"},
        {"only the first block", "a\n\n" + guard + "\n\n" + guard + "\n", "a\n\n" + guard + "\n"},
        {"begin without end", "a\n# BEGIN GORVAN GUARD\nb\n", "a\n# BEGIN GORVAN GUARD\nb\n"},
        {"end before begin", "# END GORVAN GUARD\na\n# BEGIN GORVAN GUARD\n",
         "# END GORVAN GUARD\na\n# BEGIN GORVAN GUARD\n"},
        {"orphaned begin before the block", "a\n# BEGIN GORVAN GUARD\nmine\n\n" + guard + "\n",
         "a\n# BEGIN GORVAN GUARD\nmine\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(stripHostsBlock(c.text), c.expected) << c.name;
}

TEST(HostsBlock, ReplaceAppendsAfterAnEmptyLineAndStripGivesTheTextBack)
{
    // Composed without policy or rules, so the block holds just the relay lines.
    const std::string guard = composeHostsBlock(nullptr, nullptr);
    struct Case {
        const char* name;
        std::string text;
        std::string written;
        std::string strippedAgain;
    };
    const Case cases[] = {
        {"final line feed", "127.0.0.1 localhost\n", "127.0.0.1 localhost\n\n" + guard + "\n", "127.0.0.1 localhost\n"},
        {"no final line feed", "127.0.0.1 localhost", "127.0.0.1 localhost\n\n" + guard + "\n",
         "127.0.0.1 localhost\n"},
        {"empty file", "", guard + "\n", ""},
        {"old block replaced", "a\n\n" + block("0.0.0.0 old.example\n") + "\nb\n", "a\nb\n\n" + guard + "\n",
         "a\nb\n"},
    };
    for (const Case& c : cases) {
        const auto written = replaceHostsBlock(c.text, guard);
        ASSERT_TRUE(written) << c.name;
        EXPECT_EQ(*written, c.written) << c.name;
        EXPECT_EQ(stripHostsBlock(*written), c.strippedAgain) << c.name;
        // A second replace with the same block finds nothing to change and returns nullopt, which
        // is how an unchanged file can be left unwritten.
        EXPECT_EQ(replaceHostsBlock(*written, guard), std::nullopt) << c.name;
    }

    // An empty block on text that has none is no change; on text that has a block, it simply
    // strips it.
    EXPECT_EQ(replaceHostsBlock("a\n", ""), std::nullopt);
    EXPECT_EQ(replaceHostsBlock("a\n\n" + guard + "\n", ""), "a\n");
}

TEST(HostsBlock, AnOrphanedBeginMarkerNeverCostsTheLinesAfterIt)
{
    const std::string handEdited = "127.0.0.1 localhost\n# BEGIN GORVAN GUARD\n10.0.0.9 printer.lan\n";
    const std::string guard = composeHostsBlock(nullptr, nullptr);

    const auto written = replaceHostsBlock(handEdited, guard);
    ASSERT_TRUE(written);
    // The orphaned begin and the lines after it are kept, and the new block follows after an empty
    // line.
    EXPECT_EQ(*written, handEdited + "\n" + guard + "\n");
    EXPECT_EQ(replaceHostsBlock(*written, guard), std::nullopt);
    // Replacing with an empty block gives the hand-edited text back byte for byte.
    EXPECT_EQ(replaceHostsBlock(*written, ""), handEdited);
}

class HostsFileTest : public ::testing::Test {
protected:
    HostsFileTest()
        : path(dir.file("etc/hosts"))
    {
    }

    // If the file cannot be stat'ed, this fails the current test without stopping it and returns a
    // zeroed struct.
    struct stat statOf() const
    {
        struct stat info{};
        EXPECT_EQ(::stat(path.c_str(), &info), 0);
        return info;
    }

    TempDir dir;
    std::string path;
    const std::string guard = composeHostsBlock(nullptr, nullptr);
};

TEST_F(HostsFileTest, RewritesInOneStepKeepingTheFileReadableByEverybody)
{
    dir.write("etc/hosts", "127.0.0.1 localhost\n");
    ::chmod(path.c_str(), 0644);
    // A 077 umask would leave a newly created file at 0600, so the 0644 checked below shows the
    // mode does not come from the umask.
    const mode_t previous = ::umask(077);
    const bool written = MacSystemHardening::updateHostsFile(path, guard);
    ::umask(previous);

    ASSERT_TRUE(written);
    EXPECT_EQ(dir.read("etc/hosts"), "127.0.0.1 localhost\n\n" + guard + "\n");
    EXPECT_EQ(statOf().st_mode & 07777, 0644u);
    EXPECT_EQ(statOf().st_uid, ::geteuid());
    // Only "hosts" is left in the directory, so no temporary file survives the rewrite.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir.file("etc")))
        names.push_back(entry.path().filename());
    EXPECT_EQ(names, std::vector<std::string>{"hosts"});
}

TEST_F(HostsFileTest, KeepsTheOwnerOfTheFile)
{
    // Giving the file to another user with chown needs root, so the test is skipped otherwise.
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can give the file to another user";
    dir.write("etc/hosts", "127.0.0.1 localhost\n");
    ASSERT_EQ(::chown(path.c_str(), 2, 3), 0);
    ASSERT_TRUE(MacSystemHardening::updateHostsFile(path, guard));
    EXPECT_EQ(statOf().st_uid, 2u);
    EXPECT_EQ(statOf().st_gid, 3u);
}

TEST_F(HostsFileTest, LeavesAnUnchangedFileAlone)
{
    dir.write("etc/hosts", "127.0.0.1 localhost\n\n" + guard + "\n");
    // The inode is compared to show that an unchanged file is not replaced at all, not merely
    // rewritten with the same bytes.
    const ino_t before = statOf().st_ino;
    EXPECT_FALSE(MacSystemHardening::updateHostsFile(path, guard));
    EXPECT_EQ(statOf().st_ino, before);

    // Passing an empty block removes the guard's lines and counts as a change.
    ASSERT_TRUE(MacSystemHardening::updateHostsFile(path, ""));
    EXPECT_EQ(dir.read("etc/hosts"), "127.0.0.1 localhost\n");
}

TEST_F(HostsFileTest, NeverCreatesOrTouchesAFileItCannotRead)
{
    fs::create_directories(dir.file("etc"));
    // A missing file makes the update fail and is not created.
    EXPECT_FALSE(MacSystemHardening::updateHostsFile(path, guard));
    EXPECT_FALSE(fs::exists(path));

    // Byte 0xe9 before a line feed is not valid UTF-8, so the update fails and the file is left
    // exactly as it was.
    const std::string latin1 = "127.0.0.1 caf\xe9\n";
    dir.write("etc/hosts", latin1);
    EXPECT_FALSE(MacSystemHardening::updateHostsFile(path, guard));
    EXPECT_EQ(dir.read("etc/hosts"), latin1);
}

} // namespace
