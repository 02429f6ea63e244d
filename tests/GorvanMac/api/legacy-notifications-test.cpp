/*
 * Tests the client's two calls to the legacy notification host: a ping that reports the machine
 * and may bring back a notice, and a mark that tells the host a notice was seen. The fixture runs
 * one fake for the family service and one for the legacy host. It builds clients whose hooks come
 * from an AccountStorage over a temporary directory and an in-memory secret store, so the machine
 * hash and the seen markers are real. A notice is withheld once a marker for its id is stored, and
 * a marker is stored only after the host accepts the mark. In every failure tested, neither call
 * throws.
 */
#include "api/legacy-notifications.h"

#include <gtest/gtest.h>

#include "api/account-storage.h"
#include "api/api-client.h"
#include "platform/machine-identity.h"
#include "support/fake-service.h"
#include "support/memory-secret-store.h"
#include "support/temp-dir.h"

using namespace gorvan;
using gorvan::testing::FakeReply;
using gorvan::testing::FakeService;

namespace {

// Both calls post to the same script, chosen by the action parameter.
const std::string pingRoute = "/gorvan/api.php?action=ping";
const std::string seenRoute = "/gorvan/api.php?action=notification_seen";

const Json notice = Json::parse(R"({"notification": {"id": "n7", "title": "Nowa wersja", "body": "Zaktualizuj aplikację.",
                                                      "url": "https://example.pl/nowa"}})");

class LegacyNotificationsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { initializeHTTPTransport(); }

    MacAPIClient client(std::string legacyOrigin = {}) const
    {
        MacAPIClient::Settings settings;
        settings.origin = api.origin();
        // An empty argument selects the fixture's legacy fake. Tests pass other origins to aim at
        // a closed port, text that is no URL, or another scheme.
        settings.legacyOrigin = legacyOrigin.empty() ? legacy.origin() : legacyOrigin;
        MacAPIClient::Hooks hooks = storage.clientHooks();
        // A parent cookie is available so the tests can show that neither legacy call attaches it.
        hooks.loadParentCookie = [] { return std::optional<std::string>("sid=parent"); };
        return MacAPIClient(settings, hooks);
    }

    FakeService api;
    FakeService legacy;
    gorvan::testing::TempDir dir;
    gorvan::testing::MemorySecretStore secrets;
    // The storage keeps its defaults in a file, and reads the machine's files with the temporary
    // directory as root.
    platform::JsonFileDefaults defaults{dir.file("defaults.json")};
    AccountStorage storage{secrets, defaults, platform::RootPath(dir.path())};
};

TEST_F(LegacyNotificationsTest, PingReportsTheMachineWithOneHeaderAndTakesAnAnswerOfAnyStatus)
{
    // The machine name is read from this file under the temporary root.
    dir.write("etc/machine-info", "PRETTY_HOSTNAME=\"Pracownia Oli\"\n");
    // A 500 that carries a notice is taken like a success.
    legacy.once("POST", pingRoute, FakeReply::json(notice, 500));
    const auto notification = client().fetchTolvexNotification();

    EXPECT_EQ(notification,
              (MacTolvexNotification{"n7", "Nowa wersja", "Zaktualizuj aplikację.", "https://example.pl/nowa"}));
    const auto sent = legacy.lastRequest();
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->method, "POST");
    EXPECT_EQ(sent->target, pingRoute);
    EXPECT_EQ(sent->header("Content-Type"), "application/json");
    // Of these headers only Content-Type is set: no Origin, credentials or cookie go to the legacy
    // host.
    for (const char* absent : {"Accept", "Origin", "Authorization", "Cookie"})
        EXPECT_FALSE(sent->hasHeader(absent)) << absent;
    const Json body = sent->json();
    // Exactly four keys, with the machine hash taken from the storage.
    EXPECT_EQ(body.size(), 4u);
    EXPECT_EQ(body.at("machine_hash"), storage.machineHash());
    EXPECT_EQ(body.at("app_version"), "1.0.18");
    // The computer's name as its user knows it, as pairing names it.
    EXPECT_EQ(body.at("model"), "Pracownia Oli");
    EXPECT_EQ(body.at("model"), platform::computerName(platform::RootPath(dir.path())));
    EXPECT_TRUE(body.at("os_version").get<std::string>().starts_with("macOS "));
    // Nothing goes to the family service.
    EXPECT_EQ(api.requestCount(), 0u);
}

TEST(LegacyPingBody, NamesTheComputerOrMacAndKeepsTheWholeVersion)
{
    // Longer than the 32-character limit that DeviceEndpoints::platformVersion applies, yet kept
    // whole here after the macOS prefix.
    const std::string longVersion = "Version 14.2.1 (Build 23C71) with a long tail";
    const Json named = LegacyNotifications::pingBody("h", std::string("Pracownia"), longVersion);
    EXPECT_EQ(named, (Json{{"machine_hash", "h"}, {"app_version", "1.0.18"}, {"model", "Pracownia"},
                           {"os_version", "macOS " + longVersion}}));
    // Without a computer name, the model falls back to "Mac".
    EXPECT_EQ(LegacyNotifications::pingBody("h", std::nullopt, "14").at("model"), "Mac");
}

TEST(LegacyAnnouncement, IsTakenOnlyWhenItsTextsAreTexts)
{
    // id, title and body must be strings. A url that is not a string, or is null, is dropped while
    // the notice is kept. A notification that is null or an array, a missing member, a top-level
    // array, HTML and empty text all give nullopt.
    const std::pair<std::string, std::optional<MacTolvexNotification>> cases[] = {
        {R"({"notification": {"id": "n1", "title": "T", "body": "B"}})", MacTolvexNotification{"n1", "T", "B", std::nullopt}},
        {R"({"notification": {"id": "n1", "title": "T", "body": "B", "url": 7}})", MacTolvexNotification{"n1", "T", "B", std::nullopt}},
        {R"({"notification": {"id": "n1", "title": "T", "body": "B", "url": null}})", MacTolvexNotification{"n1", "T", "B", std::nullopt}},
        {R"({"notification": {"id": 1, "title": "T", "body": "B"}})", std::nullopt},
        {R"({"notification": {"id": "n1", "body": "B"}})", std::nullopt},
        {R"({"notification": null})", std::nullopt},
        {R"({"notification": [{"id": "n1", "title": "T", "body": "B"}]})", std::nullopt},
        {R"({})", std::nullopt},
        {R"([{"notification": {"id": "n1", "title": "T", "body": "B"}}])", std::nullopt},
        {"<html>502</html>", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [body, expected] : cases)
        EXPECT_EQ(LegacyNotifications::readAnnouncement(body), expected) << body;
}

TEST_F(LegacyNotificationsTest, ANoticeIsShownUntilTheServiceAcceptsThatItWasSeen)
{
    const MacAPIClient legacyClient = client();
    // The ping answers n7 every time unless a once reply is queued ahead of it.
    legacy.on("POST", pingRoute, FakeReply::json(notice));

    // A refused mark keeps no marker: the notice comes again. A redirect is
    // no acceptance either.
    for (const FakeReply& refusal : {FakeReply::error(404, "unknown"), FakeReply::empty(302), FakeReply::empty(300)}) {
        legacy.once("POST", seenRoute, refusal);
        legacyClient.markTolvexNotificationSeen("n7");
        // No marker is kept after a refusal, and the next ping shows n7 again.
        EXPECT_FALSE(storage.notificationSeen("n7"));
        EXPECT_TRUE(legacyClient.fetchTolvexNotification());
    }

    legacy.once("POST", seenRoute, FakeReply::text("ok"));
    legacyClient.markTolvexNotificationSeen("n7");
    const auto mark = legacy.requests("POST", seenRoute).back();
    // The mark sends the machine hash and the notice id.
    EXPECT_EQ(mark.json(), (Json{{"machine_hash", storage.machineHash()}, {"notif_id", "n7"}}));
    EXPECT_EQ(mark.header("Content-Type"), "application/json");
    EXPECT_FALSE(mark.hasHeader("Cookie"));
    // The marker is the single byte '1', stored under seen_notif_ plus the id in the storage's
    // keychain service.
    EXPECT_EQ(secrets.read(AccountStorage::keychainService, "seen_notif_n7"), platform::Bytes{'1'});

    // The ping still answers n7, but the stored marker now withholds it.
    EXPECT_FALSE(legacyClient.fetchTolvexNotification());
    // Another notice is still shown.
    legacy.once("POST", pingRoute, FakeReply::json({{"notification", {{"id", "n8"}, {"title", "T"}, {"body", "B"}}}}));
    EXPECT_EQ(legacyClient.fetchTolvexNotification()->id, "n8");
}

TEST_F(LegacyNotificationsTest, WithoutAnOriginChosenByTheBuildNothingIsSent)
{
    MacAPIClient::Settings settings;
    // A default Settings has no legacy origin.
    EXPECT_EQ(settings.legacyOrigin, "");
    settings.origin = api.origin();
    MacAPIClient::Hooks hooks = storage.clientHooks();
    int machineNamed = 0;
    // Counts requests for the machine hash. A count that stays at zero shows the client stops
    // before building any request.
    hooks.machineHash = [&] {
        ++machineNamed;
        return storage.machineHash();
    };
    const MacAPIClient unset(settings, hooks);
    EXPECT_EQ(unset.fetchTolvexNotification(), std::nullopt);
    unset.markTolvexNotificationSeen("n7");
    // No request was even put together, to any host.
    EXPECT_EQ(machineNamed, 0);
    EXPECT_EQ(api.requestCount(), 0u);
    EXPECT_EQ(legacy.requestCount(), 0u);
}

TEST_F(LegacyNotificationsTest, NeitherCallEverFails)
{
    std::string closedOrigin;
    {
        FakeService gone;
        closedOrigin = gone.origin();
    }
    // A closed port, text that is no URL, and a non-HTTP scheme.
    for (const std::string& origin : {closedOrigin, std::string("not a url"), std::string("ftp://127.0.0.1")}) {
        SCOPED_TRACE(origin);
        const MacAPIClient unreachable = client(origin);
        EXPECT_EQ(unreachable.fetchTolvexNotification(), std::nullopt);
        EXPECT_NO_THROW(unreachable.markTolvexNotificationSeen("n7"));
        // No marker is written when the mark never reached the host.
        EXPECT_FALSE(storage.notificationSeen("n7"));
    }

    // Answers that are not the expected JSON give nothing.
    const MacAPIClient legacyClient = client();
    // A 502, unparsable text, and an empty 204.
    for (FakeReply reply : {FakeReply::serverFailure(502), FakeReply::malformed(), FakeReply::empty(204)}) {
        legacy.once("POST", pingRoute, reply);
        EXPECT_EQ(legacyClient.fetchTolvexNotification(), std::nullopt);
    }

    // A secret store that cannot be written keeps no marker and says nothing.
    secrets.failWrites = true;
    // The host accepts this mark, so the failed write alone keeps the marker from being stored.
    legacy.once("POST", seenRoute, FakeReply::empty(200));
    EXPECT_NO_THROW(legacyClient.markTolvexNotificationSeen("n7"));
    EXPECT_FALSE(storage.notificationSeen("n7"));

    // Without the storage's hooks the machine cannot be named: nothing is sent.
    MacAPIClient::Settings settings;
    settings.legacyOrigin = legacy.origin();
    const MacAPIClient bare(settings);
    // Earlier requests are cleared, so the count below covers the bare client alone.
    legacy.clearRequests();
    EXPECT_EQ(bare.fetchTolvexNotification(), std::nullopt);
    bare.markTolvexNotificationSeen("n7");
    EXPECT_EQ(legacy.requestCount(), 0u);
}

} // namespace
