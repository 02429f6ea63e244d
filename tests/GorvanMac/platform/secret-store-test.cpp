/*
 * Tests the system secret store on the shared keyring session from the support code: writing,
 * reading, replacing and removing items named by service and account, and failing when no keyring
 * answers. The fixture stops each test before making a store if the session is not ready.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/secret-store.h"
#include "support/keyring-session.h"

using namespace gorvan;
using platform::Bytes;

namespace {

// Copies the text byte for byte into the store's byte type.
Bytes bytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

class SecretStoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto& session = gorvan::testing::KeyringSession::shared();
        // The session's problem is printed so a missing keyring is told apart from a store
        // failure.
        ASSERT_TRUE(session.ready()) << session.problem();
        store = platform::makeSystemSecretStore();
    }
    std::unique_ptr<platform::SecretStore> store;
};

} // namespace

TEST_F(SecretStoreTest, WritesReadsReplacesAndRemoves)
{
    const std::string svc = "pl.velocode.gorvan.mac";
    EXPECT_FALSE(store->read(svc, "never_written"));
    // Removing an item that was never written must be harmless.
    store->remove(svc, "never_written"); // nothing to remove: no effect, no failure

    ASSERT_TRUE(store->write(svc, "parent_cookie", bytes("sid=abc")));
    EXPECT_EQ(store->read(svc, "parent_cookie"), bytes("sid=abc"));

    // A second write under the same two names replaces the value rather than adding an item.
    ASSERT_TRUE(store->write(svc, "parent_cookie", bytes("sid=second")));
    EXPECT_EQ(store->read(svc, "parent_cookie"), bytes("sid=second"));

    // Binary values survive as they are, and items are told apart by both names.
    const Bytes binary{0x00, 0xff, 0x10, 0x00, 0x80};
    ASSERT_TRUE(store->write(svc, "binary", binary));
    // Same account name under another service, to show that items differ by both names.
    ASSERT_TRUE(store->write("other.service", "binary", bytes("1")));
    EXPECT_EQ(store->read(svc, "binary"), binary);
    EXPECT_EQ(store->read("other.service", "binary"), bytes("1"));

    store->remove(svc, "parent_cookie");
    EXPECT_FALSE(store->read(svc, "parent_cookie"));
    // Removing one item leaves the other item of the same service in place.
    EXPECT_EQ(store->read(svc, "binary"), binary);
}

TEST(SecretStoreWithoutService, ReadsAbsentAndWritesFail)
{
    // A bus address nobody listens on: the store must fail closed, with no
    // fallback that would keep the secret somewhere else.
    if (gorvan::testing::KeyringSession::started())
        GTEST_SKIP() << "this process already holds a connection to a running keyring";
    // The bus address is saved and put back afterwards, or unset if it was absent, so later tests
    // see the environment they started with.
    const char* saved = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    const std::string restore = saved ? saved : "";
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/tmp/gv-no-such-bus", 1);
    // The store is made after the variable changes, so it only knows the address with no listener.
    auto store = platform::makeSystemSecretStore();
    EXPECT_FALSE(store->write("pl.velocode.gorvan.mac", "parent_cookie", bytes("sid=abc")));
    EXPECT_FALSE(store->read("pl.velocode.gorvan.mac", "parent_cookie"));
    if (saved)
        setenv("DBUS_SESSION_BUS_ADDRESS", restore.c_str(), 1);
    else
        unsetenv("DBUS_SESSION_BUS_ADDRESS");
}
