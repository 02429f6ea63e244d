/*
 * Checks the child-mode menu screens (the pride page with its figures, praise card and missions,
 * the help page with its call-for-help button and helpline link, and the parent menu) against a
 * MacChildModeView built over a paired store on the fakes. Each test or table case makes a fresh
 * StoreHarness, so the calls that the fake service and guard record start from zero. It opens one
 * screen, acts the way a person would, and reads controls on the page on show by objectName.
 * Actions go through redrawsAfter, so assertions read the page drawn after a change and not the
 * one it replaced. Held gates on the fakes keep a request or timer open, so the in-between state
 * can be checked before release.
 */
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QTest>
#include <QUrl>
#include <gtest/gtest.h>

#include "GorvanMac/app-state/store-fakes.h"
#include "GorvanMac/screens/child-view-harness.h"
#include "GorvanMac/screens/face-probe.h"
#include "GorvanMacSettings.h"
#include "brand/choice-row.h"
#include "brand/link-button.h"
#include "brand/primary-button.h"
#include "brand/status-pill.h"
#include "brand/step-header.h"
#include "brand/step-page.h"
#include "brand/theme.h"
#include "screens/child-mode-view.h"
#include "screens/screen-text.h"

using namespace gorvan;
using namespace gorvan::testing;
using Screen = MacChildModeView::Screen;

namespace {

// The marker that pairedStore puts into the child credentials. The fake service records it as the
// first argument of every call made for the paired child, so the expected call vectors start with
// it.
const std::string relay(MacAppStore::relayMarker);

// Shows the view on the given screen.
void open(MacChildModeView& view, Screen screen)
{
    // One fixed size for every test in this file, so layout and mouse clicks land the same way
    // each time.
    gorvan::testing::open(view, screen, QSize(560, 1000));
}

// Reads the header title through accessibleName. A missing header gives an empty QString, so the
// comparison fails instead of dereferencing null.
QString headerTitle(const MacChildModeView& view, const char* objectName)
{
    auto* header = find<GVStepHeader>(view, objectName);
    return header ? header->accessibleName() : QString();
}

// The id is built from the message, for example "p-Super spacer!", so two praises in one pride
// differ. The idea may be nullopt or an empty string, which lets the table cover both ways of
// having no idea.
MacOfflinePraise praiseSaying(std::string message, std::optional<std::string> idea)
{
    MacOfflinePraise praise = gorvan::testing::praise("p-" + message);
    praise.message = std::move(message);
    praise.ritualIdea = std::move(idea);
    return praise;
}

} // namespace

// Table-driven: each case sets the pride and the mission cooldown on the store before the view is
// built, then checks the header, the praise card, the idea line, and whether the missions or the
// waiting line are shown.
TEST(ChildPrideScreen, ShowsTheFiguresCapturedWhenDrawn)
{
    // A std::nullopt expectation means the widget must be absent from the page, not just empty.
    struct Case {
        const char* name;
        std::optional<MacOfflinePride> pride;
        std::int64_t cooldownSeconds;
        QString title;
        std::optional<QString> praise; // the quoted message on the card, when there is one
        std::optional<QString> idea;
        std::optional<QString> cooldown; // the line that replaces the missions
    };
    // A pride with no praises. The table expects its header to read 90 min, while a missing pride
    // reads 0 min.
    MacOfflinePride noPraise = prideWith({});
    // Only the first praise reaches the card: the case expects its message in typographic quotes
    // and its idea after the prefix, and it never expects the second message.
    MacOfflinePride several = prideWith({praiseSaying("Brawo za rower!", "Upieczmy razem ciasto"),
        praiseSaying("Super spacer!", std::nullopt)});
    // An empty idea string hides the idea line just as nullopt does, while the message is still
    // shown.
    MacOfflinePride emptyIdea = prideWith({praiseSaying("Brawo za rower!", "")});
    const QString minutes90 = QString::fromUtf8("Czas bez ekranu: 90 min");
    // Remaining seconds become whole minutes rounded down, so 120 s gives 2, 179 s gives 2 and
    // 1799 s gives 29. The 59 s case still expects 1 rather than 0.
    const auto waitLine = [](int minutes) {
        return QString::fromUtf8("Kolejne 30 minut zapiszesz za około %1 min.").arg(minutes);
    };
    // With a cooldown of 0 the missions are shown. Any positive cooldown replaces them with the
    // waiting line.
    const Case cases[] = {
        {"no pride", std::nullopt, 0, QString::fromUtf8("Czas bez ekranu: 0 min"), {}, {}, {}},
        {"empty praises", noPraise, 0, minutes90, {}, {}, {}},
        {"several praises", several, 0, minutes90, QString::fromUtf8("\u201EBrawo za rower!\u201D"),
            QString::fromUtf8("Pomysł na wspólny czas: Upieczmy razem ciasto"), {}},
        {"empty idea", emptyIdea, 0, minutes90, QString::fromUtf8("\u201EBrawo za rower!\u201D"), {}, {}},
        {"59 s left", noPraise, 59, minutes90, {}, {}, waitLine(1)},
        {"120 s left", noPraise, 120, minutes90, {}, {}, waitLine(2)},
        {"179 s left", noPraise, 179, minutes90, {}, {}, waitLine(2)},
        {"1799 s left", noPraise, 1799, minutes90, {}, {}, waitLine(29)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StoreHarness h;
        MacAppStore& store = pairedStore(h);
        store.setChildPride(c.pride);
        // Set before the view is constructed, so the first page drawn already reflects the
        // cooldown.
        store.setMissionCooldownRemaining(c.cooldownSeconds);
        MacChildModeView view(store);
        open(view, Screen::pride);

        EXPECT_EQ(headerTitle(view, "prideHeader"), c.title);
        auto* message = find<MacText>(view, "pridePraiseMessage");
        EXPECT_EQ(find(view, "pridePraiseCard") != nullptr, c.praise.has_value());
        // Comparing optionals catches both a missing widget and wrong text in a single check.
        EXPECT_EQ(message ? std::optional(message->text()) : std::nullopt, c.praise);
        auto* idea = find<MacText>(view, "pridePraiseIdea");
        EXPECT_EQ(idea ? std::optional(idea->text()) : std::nullopt, c.idea);
        auto* line = find<MacText>(view, "prideCooldown");
        EXPECT_EQ(line ? std::optional(line->text()) : std::nullopt, c.cooldown);
        // The missions stand where the waiting line does not.
        EXPECT_EQ(find(view, "missionSport") != nullptr, !c.cooldown.has_value());
        // The three mission rows are the only GVChoiceRow widgets on the pride page, so the count
        // is 3 with missions and 0 during a cooldown.
        EXPECT_EQ(view.page()->findChildren<GVChoiceRow*>().size(), c.cooldown ? 0 : 3);
    }
}

// Each mission row sends its own kind string with the relay marker and "30", then the page shows
// the store's refreshed figures and the cooldown instead of the missions.
TEST(ChildPrideScreen, EachMissionLogsItsKindAndGivesWayToTheWait)
{
    const std::pair<const char*, const char*> rows[] = {
        {"missionSport", "sport"}, {"missionHobby", "creative"}, {"missionFriends", "friends"}};
    for (const auto& [row, kind] : rows) {
        SCOPED_TRACE(kind);
        StoreHarness h;
        MacAppStore& store = pairedStore(h);
        // After the mission is logged, the fake service answers the pride request with 30 total
        // minutes. The header must show that value, which proves the store fetched the pride
        // again.
        MacOfflinePride logged = prideWith({});
        logged.totalMinutes = 30;
        h.service->pride.returns(logged);
        MacChildModeView view(store);
        open(view, Screen::pride);

        auto* button = find<GVChoiceRow>(view, row);
        ASSERT_NE(button, nullptr);
        ASSERT_TRUE(redrawsAfter(view, [&] { QTest::mouseClick(button, Qt::LeftButton); }));
        // Exactly one call: a single click must not log the mission twice.
        ASSERT_EQ(h.service->mission.count(), 1u);
        EXPECT_EQ(h.service->mission.calls[0], (std::vector<std::string>{relay, kind, "30"}));
        // The store's new figures and its cooldown are on the page.
        ASSERT_TRUE(QTest::qWaitFor([&] {
            return headerTitle(view, "prideHeader") == QString::fromUtf8("Czas bez ekranu: 30 min");
        }));
        EXPECT_NE(find(view, "prideCooldown"), nullptr);
        EXPECT_EQ(find(view, "missionSport"), nullptr);
    }
}

// Follows the help button through three states: idle, sending (busy and disabled), and sent
// (replaced by a green pill). The button returns when the store's 60-second timer ends.
TEST(ChildHelpScreen, TalkButtonFollowsTheCallForHelp)
{
    StoreHarness h;
    MacAppStore& store = pairedStore(h);
    MacChildModeView view(store);
    open(view, Screen::help);

    auto* button = find<GVPrimaryButton>(view, "helpSOSButton");
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->text(), QString::fromUtf8("Poproś rodzica o rozmowę"));
    EXPECT_FALSE(button->isBusy());
    EXPECT_EQ(find(view, "helpSOSPill"), nullptr);

    // Sending: the button waits with its spinner.
    h.service->request.gate.hold();
    // Holding the fake sleeper's 60-second timer keeps the sent state from expiring. Releasing it
    // later stands for that minute passing.
    h.sleeper->timer(std::chrono::seconds(60)).hold();
    ASSERT_TRUE(redrawsAfter(view, [&] { QTest::mouseClick(button, Qt::LeftButton); }));
    ASSERT_EQ(h.service->request.count(), 1u);
    EXPECT_EQ(h.service->request.calls[0], (std::vector<std::string>{relay, "sos_help"}));
    // The redraw destroyed the earlier button, so it is looked up again on the new page.
    button = find<GVPrimaryButton>(view, "helpSOSButton");
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->text(), QString::fromUtf8("Wysyłanie..."));
    EXPECT_TRUE(button->isBusy());
    EXPECT_FALSE(button->isEnabled());

    // Sent: a green pill in its place while the store keeps the request sent.
    ASSERT_TRUE(redrawsAfter(view, [&] { h.service->request.gate.releaseAll(); }));
    // The pill may appear on a later redraw than the one redrawsAfter saw, so the test waits for
    // it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return find(view, "helpSOSPill") != nullptr; }));
    auto* pill = find<YPStatusPill>(view, "helpSOSPill");
    EXPECT_EQ(pill->text(), QString::fromUtf8("Wysłano. Rodzic już wie."));
    EXPECT_EQ(pill->icon(), QStringLiteral("checkmark.circle.fill"));
    EXPECT_EQ(pill->color(), GVTheme::green);
    EXPECT_EQ(find(view, "helpSOSButton"), nullptr);

    // The store's minute is over: the button is back.
    ASSERT_TRUE(redrawsAfter(view, [&] { h.sleeper->timer(std::chrono::seconds(60)).releaseAll(); }));
    ASSERT_TRUE(QTest::qWaitFor([&] { return find(view, "helpSOSButton") != nullptr; }));
    EXPECT_EQ(find<GVPrimaryButton>(view, "helpSOSButton")->text(), QString::fromUtf8("Poproś rodzica o rozmowę"));
}

// The link label never changes. Clicking it passes the address to the URL opener only when it
// parses as a valid URL.
TEST(ChildHelpScreen, HelplineLinkOpensItsPageOnlyWhenTheAddressIsOne)
{
    // The view's default helpline address must equal the one in the app settings.
    EXPECT_EQ(MacChildModeView::defaultHelplineAddress(), QStringLiteral("https://116111.pl"));
    EXPECT_EQ(MacChildModeView::defaultHelplineAddress().toStdString(), std::string(settings::helplinePageAddress));

    struct Case {
        QString address;
        std::vector<QUrl> opened;
    };
    // Only the first, well-formed address is opened. An empty address, one containing a space, and
    // one with an unclosed IPv6 bracket open nothing.
    const Case cases[] = {
        {QStringLiteral("https://116111.pl"), {QUrl(QStringLiteral("https://116111.pl"))}},
        {QString(), {}},
        {QStringLiteral("https://116 111.pl"), {}},
        {QStringLiteral("http://[::1"), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address.toStdString());
        StoreHarness h;
        MacAppStore& store = pairedStore(h);
        MacChildModeView view(store);
        std::vector<QUrl> opened;
        // Records the URLs instead of opening them, so the test can compare exactly what a click
        // would open.
        view.setUrlOpener([&](const QUrl& url) { opened.push_back(url); });
        view.setHelplineAddress(c.address);
        open(view, Screen::help);

        auto* link = find<GVLinkButton>(view, "helplineLink");
        ASSERT_NE(link, nullptr);
        EXPECT_EQ(link->text(), QString::fromUtf8("116 111 - telefon zaufania, za darmo"));
        QTest::mouseClick(link, Qt::LeftButton);
        EXPECT_EQ(opened, c.opened);
    }
}

// The three parent rows sit flush under the menu header with 10 points between them. The geometry
// check is done by the face-probe helper.
TEST(ChildParentMenu, TheRowsStandTenPointsApartFlushWithTheHeader)
{
    StoreHarness h;
    MacAppStore& store = pairedStore(h);
    MacChildModeView view(store);
    open(view, Screen::parentMenu);
    test::expectRowsFlushUnder(&view, find(view, "parentMenuHeader"),
        {"parentMenuPauseRow", "parentMenuUnpairRow", "parentMenuUninstallRow"},
        [&](const char* name) { return find<GVChoiceRow>(view, name); }, 10);
}

// Each parent-menu row only switches the view to its own screen, and the menu page always has its
// header, tile and three rows.
TEST(ChildParentMenu, RowsLeadToTheParentsScreens)
{
    const std::pair<const char*, Screen> rows[] = {
        {"parentMenuPauseRow", Screen::pause},
        {"parentMenuUnpairRow", Screen::unpair},
        {"parentMenuUninstallRow", Screen::uninstall},
    };
    for (const auto& [row, target] : rows) {
        SCOPED_TRACE(row);
        StoreHarness h;
        MacAppStore& store = pairedStore(h);
        MacChildModeView view(store);
        open(view, Screen::parentMenu);
        EXPECT_EQ(headerTitle(view, "parentMenuHeader"), QStringLiteral("Dla rodzica"));
        EXPECT_NE(find(view, "parentMenuTile"), nullptr);
        EXPECT_EQ(view.page()->findChildren<GVChoiceRow*>().size(), 3);

        auto* button = find<GVChoiceRow>(view, row);
        ASSERT_NE(button, nullptr);
        ASSERT_TRUE(redrawsAfter(view, [&] { QTest::mouseClick(button, Qt::LeftButton); }));
        EXPECT_EQ(view.screen(), target);
        // Nothing is asked or sent from the menu itself.
        EXPECT_EQ(h.guard->pauseCall.count() + h.guard->unpairCall.count(), 0u);
    }
}
