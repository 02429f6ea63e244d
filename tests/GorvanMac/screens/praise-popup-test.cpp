/*
 * Tests the two text helpers for a parent's praise and the modal that shows the store's active
 * praise. praiseQuotedMessage strips spaces, straight quotes and „ ” from both ends and wraps the
 * rest in one „ ” pair; praiseIdeaLine adds a prefix to any idea but an absent or empty one. The
 * modal's message and idea label exist only while the store holds a praise with them, Return
 * acknowledges it, and a long message scrolls while the button stays in view.
 */
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <gtest/gtest.h>

#include "GorvanMac/app-state/store-fakes.h"
#include "brand/filled-button.h"
#include "screens/praise-popup-modal-view.h"
#include "screens/screen-text.h"

using namespace gorvan;
using namespace gorvan::testing;

// The fifth case shows the stripping repeats across the marks it knows, so space, straight quote,
// „ and space all leave the front before "Brawo".
TEST(PraiseQuotedMessage, OnePairOfQuotesWhateverTheParentSent)
{
    const struct {
        const char* sent;
        const char* shown;
    } cases[] = {
        {"Brawo za czas bez ekranu.", "„Brawo za czas bez ekranu.”"},
        {"„Brawo za czas bez ekranu.”", "„Brawo za czas bez ekranu.”"},
        {"\"Brawo za czas bez ekranu.\"", "„Brawo za czas bez ekranu.”"},
        {"  Brawo za czas bez ekranu.  ", "„Brawo za czas bez ekranu.”"},
        {" \"„ Brawo ” \" ", "„Brawo”"},
        // Quotes inside the text stay.
        {"Mama mówi \"brawo\" i „super”", "„Mama mówi \"brawo\" i „super”"},
        {"\"„” ", "„”"},
        {"", "„”"},
        // Other white space and other quotes are not trimmed.
        {"\tHej\n", "„\tHej\n”"},
        {"“Hej”", "„“Hej”"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(praiseQuotedMessage(c.sent), QString::fromUtf8(c.shown)) << c.sent;
}

// Only an absent or empty idea gives an empty line; a single space is kept, so the line ends in
// two spaces.
TEST(PraiseIdeaLine, ShownForAnyIdeaButAnEmptyOne)
{
    EXPECT_TRUE(praiseIdeaLine(std::nullopt).isEmpty());
    EXPECT_TRUE(praiseIdeaLine(std::string()).isEmpty());
    EXPECT_EQ(praiseIdeaLine(std::string(" ")), QStringLiteral("Pomysł na wspólny czas:  "));
    EXPECT_EQ(praiseIdeaLine(std::string("Ciasto")), QStringLiteral("Pomysł na wspólny czas: Ciasto"));
}

namespace {

// Starts from the fake praise with id p-1 and swaps in message and idea; the acknowledgement test
// expects that id.
MacOfflinePraise praiseWith(const std::string& message, std::optional<std::string> idea = std::nullopt)
{
    MacOfflinePraise p = praise("p-1");
    p.message = message;
    p.ritualIdea = std::move(idea);
    return p;
}

} // namespace

// The view follows setActivePraisePopup with no settle step: the message and idea label appear
// with a praise and vanish with an empty idea or no praise, while the thanks button is always
// there.
TEST(MacPraisePopupModalView, ShowsThePraiseOnDisplay)
{
    StoreHarness h;
    MacAppStore& store = h.started();
    MacPraisePopupModalView view(store);
    EXPECT_EQ(view.message(), nullptr);
    EXPECT_EQ(view.ideaLabel(), nullptr);
    EXPECT_EQ(view.thanksButton()->text(), QStringLiteral("Dzięki!"));

    store.setActivePraisePopup(praiseWith("„Brawo!”", "Ciasto"));
    ASSERT_NE(view.message(), nullptr);
    // A message already in „ ” is shown unchanged, not quoted twice.
    EXPECT_EQ(view.message()->text(), QStringLiteral("„Brawo!”"));
    EXPECT_NE(view.ideaLabel(), nullptr);

    store.setActivePraisePopup(praiseWith("Brawo!", std::string()));
    EXPECT_EQ(view.ideaLabel(), nullptr);
    store.setActivePraisePopup(std::nullopt);
    EXPECT_EQ(view.message(), nullptr);
}

// Return is sent to the active window. It must clear the popup, record p-1 as acknowledged, send
// one ackPraise with "via-root-guard" and the id, and hide the fake praise window.
TEST(MacPraisePopupModalView, ReturnAcknowledgesThePraise)
{
    StoreHarness h;
    MacAppStore& store = h.started();
    store.setChildCreds(MacChildCredentials{"dev-1", std::string(MacAppStore::relayMarker), "Ola"});
    store.showPraisePopup(praiseWith("Brawo!"));
    MacPraisePopupModalView view(store);
    view.resize(540, 460);
    view.show();
    view.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view));

    QTest::keyClick(&view, Qt::Key_Return);
    EXPECT_FALSE(store.activePraisePopup().has_value());
    EXPECT_TRUE(store.ackedPraiseIds().contains("p-1"));
    ASSERT_EQ(h.service->ackPraise.count(), 1u);
    EXPECT_EQ(h.service->ackPraise.calls[0], (std::vector<std::string>{"via-root-guard", "p-1"}));
    EXPECT_FALSE(h.windows->praise->visible);
}

// Sixty repeats of the sentence overflow a 540×460 view, so the scroll area must have range; the
// button's bottom edge, mapped into the view, must still lie inside it.
TEST(MacPraisePopupModalView, TheButtonStaysInViewBelowALongMessage)
{
    StoreHarness h;
    MacAppStore& store = h.started();
    std::string longMessage;
    for (int i = 0; i < 60; ++i)
        longMessage += "Brawo za cały dzień bez ekranu! ";
    store.setActivePraisePopup(praiseWith(longMessage, "Pomysł"));
    MacPraisePopupModalView view(store);
    view.resize(540, 460);
    view.show();
    QApplication::processEvents();

    EXPECT_GT(view.scrollArea()->verticalScrollBar()->maximum(), 0);
    const QRect button = view.thanksButton()->geometry();
    const QPoint bottom = view.thanksButton()->mapTo(&view, QPoint(0, button.height()));
    EXPECT_LE(bottom.y(), view.height());
    EXPECT_TRUE(view.thanksButton()->isVisible());
}
