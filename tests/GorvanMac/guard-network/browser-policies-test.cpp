/*
 * Tests the property-list writer and key reader, then applyBrowserPolicies. applyBrowserPolicies
 * writes one managed-preferences plist per bundle id into a temporary folder and lists the files
 * it wrote in a manifest. The system Python's plistlib reads and writes the files as an
 * independent check. Inode and modification time show whether a second run rewrote a file. Other
 * people's files must survive, files with keys added by someone else are left alone, and
 * removeListedFiles deletes only what the manifest names.
 */
#include "guard-network/browser-policies.h"

#include <filesystem>
#include <functional>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "guard-network/system-tools.h"
#include "support/temp-dir.h"

using namespace gorvan;
using gorvan::testing::TempDir;
namespace fs = std::filesystem;

namespace {

// The 26 bundle ids in manifest order. The first 20 are Chromium-based browsers other than Brave,
// then come three Brave ids and then three Firefox ids, the order the expected contents at the
// first test rely on.
const std::vector<std::string> bundleIds{
    "com.google.Chrome", "com.google.Chrome.beta", "com.google.Chrome.dev", "com.google.Chrome.canary",
    "com.microsoft.Edge", "com.microsoft.Edge.Beta", "com.microsoft.Edge.Dev", "com.microsoft.Edge.Canary",
    "com.microsoft.edgemac", "com.microsoft.edgemac.Beta", "com.microsoft.edgemac.Dev",
    "com.microsoft.edgemac.Canary", "org.chromium.Chromium", "com.vivaldi.Vivaldi", "com.vivaldi.Vivaldi.snapshot",
    "com.operasoftware.Opera", "com.operasoftware.OperaGX", "com.operasoftware.OperaNext",
    "com.operasoftware.OperaDeveloper", "company.thebrowser.Browser", "com.brave.Browser", "com.brave.Browser.beta",
    "com.brave.Browser.nightly", "org.mozilla.firefox", "org.mozilla.firefoxdeveloperedition", "org.mozilla.nightly"};

// The extension block added only when bypass blocking is on. Brave's policies also carry
// TorDisabled, while Firefox's are the same in both modes.
const std::string extensions = R"("ExtensionSettings":{"*":{"blocked_permissions":["proxy","vpnProvider"]}})";
// All expected contents are compact JSON with keys sorted, matching what readWithPython prints.
const std::string chromiumBlocking = R"({"DnsOverHttpsMode":"off",)" + extensions + "}";
const std::string chromiumOpen = R"({"DnsOverHttpsMode":"off"})";
const std::string braveBlocking = R"({"DnsOverHttpsMode":"off",)" + extensions + R"(,"TorDisabled":true})";
const std::string braveOpen = R"({"DnsOverHttpsMode":"off","TorDisabled":true})";
const std::string firefox = R"({"DNSOverHTTPS":{"Enabled":false,"Locked":true},"EnterprisePoliciesEnabled":true})";

// Debian's own Python reads the files: an independent property-list reader.
std::vector<std::string> readWithPython(const std::vector<std::string>& paths)
{
    // The script prints one line of compact, key-sorted JSON for each path, in the order the paths
    // are given.
    std::vector<std::string> arguments{
        "-c",
        "import json, plistlib, sys\n"
        "for path in sys.argv[1:]:\n"
        "    with open(path, 'rb') as f:\n"
        "        print(json.dumps(plistlib.load(f), sort_keys=True, separators=(',', ':')))\n"};
    arguments.insert(arguments.end(), paths.begin(), paths.end());
    const auto result = MacSystemHardening::runTool("/usr/bin/python3", arguments);
    EXPECT_EQ(result.status, 0) << result.output;
    std::vector<std::string> lines;
    std::size_t start = 0;
    // Splits the output on newlines. Any text after the last newline is dropped.
    for (std::size_t end; (end = result.output.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(result.output.substr(start, end - start));
    return lines;
}

// `format` names a plistlib constant such as FMT_XML or FMT_BINARY, looked up with getattr.
void writeWithPython(const std::string& path, const std::string& json, const char* format)
{
    const auto result = MacSystemHardening::runTool("/usr/bin/python3",
        {"-c",
         "import json, plistlib, sys\n"
         "with open(sys.argv[1], 'wb') as f:\n"
         "    plistlib.dump(json.loads(sys.argv[2]), f, fmt=getattr(plistlib, sys.argv[3]))\n",
         path, json, format});
    ASSERT_EQ(result.status, 0) << result.output;
}

TEST(PropertyList, IsWrittenDeterministically)
{
    using V = PlistValue;
    // The keys are given as b, a, e, f, but the expected XML lists them in sorted order. It also
    // escapes &, < and >, writes empty containers as self-closing tags and indents with tabs.
    const V value = V::makeDictionary({
        {"b", V::makeBoolean(true)},
        {"a", V::makeDictionary({{"x&y", V::makeArray({V::makeText("p<q>"), V::makeBoolean(false)})}})},
        {"e", V::makeDictionary({})},
        {"f", V::makeArray({})},
    });
    EXPECT_EQ(xmlPropertyList(value),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
              "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
              "<plist version=\"1.0\">\n"
              "<dict>\n"
              "\t<key>a</key>\n"
              "\t<dict>\n"
              "\t\t<key>x&amp;y</key>\n"
              "\t\t<array>\n"
              "\t\t\t<string>p&lt;q&gt;</string>\n"
              "\t\t\t<false/>\n"
              "\t\t</array>\n"
              "\t</dict>\n"
              "\t<key>b</key>\n"
              "\t<true/>\n"
              "\t<key>e</key>\n"
              "\t<dict/>\n"
              "\t<key>f</key>\n"
              "\t<array/>\n"
              "</dict>\n"
              "</plist>\n");

    // A BEL control character in a string makes the writer refuse the value.
    EXPECT_EQ(xmlPropertyList(V::makeText("bell\x07")), std::nullopt);
    // A lone byte 0xE9 is not valid UTF-8, so a key containing it is refused as well.
    EXPECT_EQ(xmlPropertyList(V::makeDictionary({{"caf\xe9", V::makeBoolean(true)}})), std::nullopt);
    // Valid multi-byte UTF-8 and a tab are accepted.
    EXPECT_TRUE(xmlPropertyList(V::makeText("zażółć\ttab")));
}

TEST(PropertyList, ReadsTheTopLevelKeysOfADictionaryOnly)
{
    const std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n";
    using Keys = std::optional<std::vector<std::string>>;
    // The keys come back in document order. An empty dictionary gives an empty list, while an
    // array root, plain text or an empty string gives no result.
    EXPECT_EQ(propertyListDictionaryKeys(head + "<dict><key>A</key><true/><key>B</key><dict/></dict></plist>"),
              (Keys{{"A", "B"}}));
    EXPECT_EQ(propertyListDictionaryKeys(head + "<dict/></plist>"), Keys{std::vector<std::string>{}});
    EXPECT_EQ(propertyListDictionaryKeys(head + "<array><string>A</string></array></plist>"), std::nullopt);
    EXPECT_EQ(propertyListDictionaryKeys("not a property list"), std::nullopt);
    EXPECT_EQ(propertyListDictionaryKeys(""), std::nullopt);
}

class BrowserPoliciesTest : public ::testing::Test {
protected:
    // Neither the folder nor the manifest's directory exists until apply creates them.
    BrowserPoliciesTest()
        : folder(dir.file("Library/Managed Preferences"))
        , manifest(dir.file("Library/Application Support/Gorvan/browser-policies.txt"))
    {
    }

    std::string policy(const std::string& bundleId) const { return folder + "/" + bundleId + ".plist"; }
    std::vector<std::string> allPolicies() const
    {
        std::vector<std::string> paths;
        for (const std::string& id : bundleIds)
            paths.push_back(policy(id));
        return paths;
    }
    // `blockBypass` decides whether the extension settings are written into the Chromium-family
    // files.
    void apply(bool blockBypass) const { applyBrowserPolicies(folder, manifest, blockBypass); }

    // Inode and modification time: a file that was rewritten changes both.
    std::pair<ino_t, timespec> identity(const std::string& path) const
    {
        struct stat info{};
        EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
        return {info.st_ino, info.st_mtim};
    }
    bool sameFile(const std::pair<ino_t, timespec>& before, const std::string& path) const
    {
        const auto now = identity(path);
        // Nanoseconds are compared too, so a rewrite within the same second still shows.
        return now.first == before.first && now.second.tv_sec == before.second.tv_sec
            && now.second.tv_nsec == before.second.tv_nsec;
    }

    TempDir dir;
    std::string folder;
    std::string manifest;
};

TEST_F(BrowserPoliciesTest, FirstRunWritesEveryFileAndTheManifestAndASecondRunNothing)
{
    // The first run creates the folder with mode 0755, every policy file with 0644, and the
    // manifest with 0600.
    apply(true);

    std::string expectedManifest;
    for (const std::string& path : allPolicies())
        expectedManifest += path + "\n";
    // The manifest is every policy path, each followed by a newline, in bundleIds order.
    EXPECT_EQ(dir.read("Library/Application Support/Gorvan/browser-policies.txt"), expectedManifest);
    EXPECT_EQ(fs::status(manifest).permissions(), fs::perms(0600));
    EXPECT_EQ(fs::status(folder).permissions(), fs::perms(0755));

    std::vector<std::string> expected(20, chromiumBlocking);
    expected.insert(expected.end(), 3, braveBlocking);
    expected.insert(expected.end(), 3, firefox);
    EXPECT_EQ(readWithPython(allPolicies()), expected);
    for (const std::string& path : allPolicies())
        EXPECT_EQ(fs::status(path).permissions(), fs::perms(0644)) << path;

    std::vector<std::pair<ino_t, timespec>> before;
    for (const std::string& path : allPolicies())
        before.push_back(identity(path));
    const auto manifestBefore = identity(manifest);
    // A second run with the same setting finds every file already right and must rewrite none of
    // them, nor the manifest.
    apply(true);
    for (std::size_t i = 0; i < before.size(); ++i)
        EXPECT_TRUE(sameFile(before[i], allPolicies()[i])) << allPolicies()[i];
    EXPECT_TRUE(sameFile(manifestBefore, manifest));
}

// A regular file and a dangling symlink occupy two of the policy paths before the first run. Both
// must stay exactly as they were and be left out of the manifest.
TEST_F(BrowserPoliciesTest, AFileSomebodyElsePutThereIsNeverTouched)
{
    const std::string chrome = policy("com.google.Chrome");
    const std::string firefox = policy("org.mozilla.firefox");
    const std::string elsewhere = dir.file("nowhere/settings.plist");
    const struct {
        std::string path;
        std::function<void()> place;
        std::function<bool()> untouched;
    } cases[] = {
        {chrome, [&] { dir.write("Library/Managed Preferences/com.google.Chrome.plist", "their own settings"); },
            [&] { return dir.read("Library/Managed Preferences/com.google.Chrome.plist") == "their own settings"; }},
        // A link whose target is missing is there all the same.
        {firefox, [&] { fs::create_symlink(elsewhere, firefox); },
            [&] {
                // is_symlink is used rather than exists, because exists follows the link and would
                // report false for a missing target.
                return fs::is_symlink(firefox) && fs::read_symlink(firefox) == elsewhere && !fs::exists(elsewhere);
            }},
    };
    fs::create_directories(folder);
    for (const auto& c : cases)
        c.place();
    apply(true);

    const std::vector<std::string> listed = readPolicyManifest(manifest);
    // 26 paths minus the two occupied ones leaves 24 listed.
    EXPECT_EQ(listed.size(), 26u - std::size(cases));
    for (const auto& c : cases) {
        EXPECT_TRUE(c.untouched()) << c.path;
        EXPECT_EQ(std::count(listed.begin(), listed.end(), c.path), 0) << c.path;
    }
}

TEST_F(BrowserPoliciesTest, AListedFileIsRepairedUnlessSomebodyAddedTheirOwnKeys)
{
    apply(true);
    // Chrome gets a changed value in XML and Brave changed values in binary format. Both files are
    // listed, so the next run repairs them.
    writeWithPython(policy("com.google.Chrome"), R"({"DnsOverHttpsMode":"automatic"})", "FMT_XML");
    writeWithPython(policy("com.brave.Browser"), R"({"DnsOverHttpsMode":"secure","TorDisabled":false})", "FMT_BINARY");
    // Edge keeps the right value but gains a key that is not ours. Its file must then be left
    // unchanged, down to its inode and modification time.
    writeWithPython(policy("com.microsoft.Edge"), R"({"DnsOverHttpsMode":"off","HomepageLocation":"x"})", "FMT_XML");
    const auto edge = identity(policy("com.microsoft.Edge"));

    apply(true);
    EXPECT_EQ(readWithPython({policy("com.google.Chrome"), policy("com.brave.Browser"), policy("com.microsoft.Edge")}),
              (std::vector<std::string>{chromiumBlocking, braveBlocking,
                                        R"({"DnsOverHttpsMode":"off","HomepageLocation":"x"})"}));
    EXPECT_TRUE(sameFile(edge, policy("com.microsoft.Edge")));
}

TEST_F(BrowserPoliciesTest, BypassBlockingAddsAndRemovesOnlyTheExtensionSettings)
{
    // Without bypass blocking, Chromium-family files omit the extension settings, and Brave still
    // disables Tor.
    apply(false);
    EXPECT_EQ(readWithPython({policy("com.google.Chrome"), policy("com.brave.Browser.beta"), policy("org.mozilla.nightly")}),
              (std::vector<std::string>{chromiumOpen, braveOpen, firefox}));
    const auto firefoxBefore = identity(policy("org.mozilla.firefox"));

    apply(true);
    EXPECT_EQ(readWithPython({policy("com.google.Chrome"), policy("com.brave.Browser.beta")}),
              (std::vector<std::string>{chromiumBlocking, braveBlocking}));
    // The Firefox file is the same in both modes, so switching the setting does not rewrite it.
    EXPECT_TRUE(sameFile(firefoxBefore, policy("org.mozilla.firefox")));
    EXPECT_EQ(readPolicyManifest(manifest).size(), 26u);
}

TEST_F(BrowserPoliciesTest, NoPolicyFileIsWrittenThatTheManifestDoesNotList)
{
    // A regular file sits where the manifest's directory should be, so the manifest cannot be
    // written. The run must then write no policy file at all.
    dir.write("Library/Application Support/Gorvan", "a file where the state folder belongs");
    apply(true);
    for (const std::string& path : allPolicies())
        EXPECT_FALSE(fs::exists(path)) << path;
}

TEST_F(BrowserPoliciesTest, RemovingListedFilesLeavesOthersAlone)
{
    apply(true);
    dir.write("Library/Managed Preferences/com.example.Other.plist", "not ours");
    // One listed file is already gone before removal; the other listed files must still be
    // removed.
    fs::remove(policy("com.vivaldi.Vivaldi"));

    // Deletes every file the manifest lists and then the manifest itself. The unlisted file in the
    // same folder survives.
    MacSystemHardening::removeListedFiles(manifest);
    for (const std::string& path : allPolicies())
        EXPECT_FALSE(fs::exists(path)) << path;
    EXPECT_FALSE(fs::exists(manifest));
    EXPECT_EQ(dir.read("Library/Managed Preferences/com.example.Other.plist"), "not ours");

    MacSystemHardening::removeListedFiles(manifest); // nothing left: no error
}

} // namespace
