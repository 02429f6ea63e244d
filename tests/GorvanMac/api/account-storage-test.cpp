/*
 * Exercises AccountStorage over an in-memory secret store and a JSON defaults file in a temporary
 * directory. It covers the parent cookie, legacy child credentials, the public device info, the
 * machine hash and the hooks the storage hands to the API client. gtest builds a fresh fixture for
 * each test, so each starts empty.
 */
#include <gtest/gtest.h>

#include "api/account-storage.h"
#include "platform/machine-identity.h"
#include "support/memory-secret-store.h"
#include "support/temp-dir.h"

using namespace gorvan;
using platform::Bytes;

namespace {

Bytes bytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

constexpr std::string_view service = AccountStorage::keychainService;

// Members are built in declaration order, so the directory exists before the defaults file and the
// storage that use it.
struct AccountStorageTest : ::testing::Test {
    gorvan::testing::TempDir dir;
    gorvan::testing::MemorySecretStore secrets;
    platform::JsonFileDefaults defaults{dir.file("config/pl.velocode.gorvan.mac/defaults.json")};
    // Rooted at the temporary directory, so the storage reads the /etc/machine-id that the hash
    // test writes there.
    AccountStorage storage{secrets, defaults, platform::RootPath(dir.path())};
};

} // namespace

TEST_F(AccountStorageTest, ParentCookieIsStoredOrRemoved)
{
    storage.storeParentCookie("sid=abc");
    EXPECT_EQ(secrets.read(service, "parent_cookie"), bytes("sid=abc"));
    storage.storeParentCookie("sid=xyz");
    EXPECT_EQ(storage.keychainRead("parent_cookie"), bytes("sid=xyz"));
    // Storing again overwrites the one entry rather than adding a second.
    EXPECT_EQ(secrets.size(), 1u);

    // An empty cookie removes the entry, the same as std::nullopt below.
    storage.storeParentCookie(std::string());
    EXPECT_FALSE(storage.keychainRead("parent_cookie"));
    storage.storeParentCookie("sid=abc");
    storage.storeParentCookie(std::nullopt);
    EXPECT_FALSE(storage.keychainRead("parent_cookie"));

    // Deleting a key that was never written is not an error.
    storage.keychainDelete("never_written");
    EXPECT_FALSE(storage.keychainRead("never_written"));

    // A write that fails after the delete leaves no stale cookie behind.
    storage.storeParentCookie("sid=abc");
    // Makes the next write fail: the old cookie is already deleted by then, so no value remains.
    secrets.failWrites = true;
    storage.storeParentCookie("sid=new");
    EXPECT_FALSE(storage.keychainRead("parent_cookie"));
}

TEST_F(AccountStorageTest, LegacyCredentialsAreReadAndLeftInPlace)
{
    struct Case {
        const char* stored;
        bool readable;
    };
    // A record needs at least an id and a token, and extra PIN fields do not stop the read; in
    // every row the stored entry is still there after loading.
    const Case cases[] = {
        {R"({"deviceId":"d","deviceToken":"t","childLabel":"Ania"})", true},
        {R"({"deviceId":"d","deviceToken":"t","childLabel":"Ania","pinSaltHex":"00","pinHashHex":"ff","pinKdf":"pbkdf2-sha256"})", true},
        {R"({"deviceId":"d","childLabel":"Ania"})", false},
        {"not json", false},
        {"", false},
    };
    for (const Case& c : cases) {
        secrets.write(service, "child_creds", bytes(c.stored));
        EXPECT_EQ(storage.loadChildCredentials().has_value(), c.readable) << c.stored;
        EXPECT_TRUE(secrets.read(service, "child_creds")) << c.stored;
    }
    secrets.write(service, "child_creds", bytes(cases[0].stored));
    const auto creds = storage.loadChildCredentials();
    ASSERT_TRUE(creds);
    EXPECT_EQ(*creds, (MacChildCredentials{.deviceId = "d", .deviceToken = "t", .childLabel = "Ania"}));

    secrets.remove(service, "child_creds");
    EXPECT_FALSE(storage.loadChildCredentials());
}

TEST_F(AccountStorageTest, PublicInfoRoundTripsThroughTheDefaultsFile)
{
    const MacChildPublicInfo info{.deviceId = "d1", .childLabel = "Zośka"};
    storage.savePublicInfo(info);
    EXPECT_EQ(storage.loadPublicInfo(), info);
    const auto stored = defaults.data("gv_mac_child_public");
    ASSERT_TRUE(stored);
    // The migration flag is left out of the stored JSON while it is false.
    EXPECT_EQ(std::string(stored->begin(), stored->end()).find("migratedFromLegacy"), std::string::npos);

    // A fresh reader of the same file sees the same value.
    platform::JsonFileDefaults again(defaults.path());
    EXPECT_EQ(AccountStorage(secrets, again).loadPublicInfo(), info);

    const MacChildPublicInfo migrated{.deviceId = "d1", .childLabel = "Ania", .migratedFromLegacy = true};
    storage.savePublicInfo(migrated);
    EXPECT_EQ(storage.loadPublicInfo(), migrated);

    // std::nullopt removes the value.
    storage.savePublicInfo(std::nullopt);
    EXPECT_FALSE(storage.loadPublicInfo());

    // An unreadable value reads as absent and stays as it is.
    defaults.setData("gv_mac_child_public", bytes("{broken"));
    EXPECT_FALSE(storage.loadPublicInfo());
    EXPECT_EQ(defaults.data("gv_mac_child_public"), bytes("{broken"));
}

TEST_F(AccountStorageTest, MachineHash)
{
    // The expected digest is the hex SHA-256 of a fixed prefix joined to the machine id.
    const auto digestOf = [](const std::string& identifier) {
        return platform::toHex(platform::sha256("gorvan-mac:" + identifier));
    };
    dir.write("/etc/machine-id", "4c4c4544004d3510804ab4c04f385a32\n");
    // The trailing newline of the file is not part of the id.
    EXPECT_EQ(storage.machineHash(), digestOf("4c4c4544004d3510804ab4c04f385a32"));
    EXPECT_EQ(storage.machineHash(), storage.machineHash());
    EXPECT_EQ(storage.machineHash().size(), 64u);
    // Known answer, computed independently of our SHA-256 wrapper.
    dir.write("/etc/machine-id", "abc");
    EXPECT_EQ(storage.machineHash(), "dd541ac656c8d0e88514bc40231779ed3d35d3888f07e78d3f53498470b06c60");

    // A file holding only a newline counts as no id, so the host name is hashed instead, or "mac"
    // when there is none.
    dir.write("/etc/machine-id", "\n");
    const auto host = platform::localHostName();
    EXPECT_EQ(storage.machineHash(), digestOf(host.value_or("mac")));
}

TEST_F(AccountStorageTest, ServesTheAppClientsHooks)
{
    // The hooks reach the same secret store. Seen notifications are kept as one entry per id, and
    // no guard relay is set.
    const MacAPIClient::Hooks hooks = storage.clientHooks();
    EXPECT_EQ(hooks.loadParentCookie(), std::nullopt);
    hooks.storeParentCookie("sid=abc");
    EXPECT_EQ(secrets.read(service, "parent_cookie"), bytes("sid=abc"));
    EXPECT_EQ(hooks.loadParentCookie(), "sid=abc");

    EXPECT_FALSE(hooks.notificationSeen("n1"));
    hooks.rememberNotificationSeen("n1");
    EXPECT_EQ(secrets.read(service, "seen_notif_n1"), bytes("1"));
    EXPECT_TRUE(hooks.notificationSeen("n1"));
    EXPECT_FALSE(hooks.notificationSeen("n2"));
    EXPECT_EQ(hooks.machineHash(), storage.machineHash());
    EXPECT_FALSE(hooks.guardRelay);
}
