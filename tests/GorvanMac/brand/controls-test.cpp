/*
 * Tests the brand controls: filled and primary buttons, the step header, fields, choice and check
 * rows, banners and the back toolbar item. Style values that are computed without painting, such
 * as GVFilledLabel::forStyle and GVStepHeader::dotsFor, are checked directly against expected
 * numbers and colours. Painting is checked by grabbing or rendering a control and comparing pixels
 * with sameColor's tolerance, and animated values such as the pressed face offset, the border
 * colour and hover progress are polled with QTest::qWaitFor. Clicks and key presses go through
 * QTest and are counted with QSignalSpy or a captured counter.
 */
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include "brand/back-toolbar-item.h"
#include "brand/banner.h"
#include "brand/brand.h"
#include "brand/check-row.h"
#include "brand/choice-row.h"
#include "brand/field.h"
#include "brand/filled-button.h"
#include "brand/painting.h"
#include "brand/primary-button.h"
#include "brand/step-header.h"
#include "brand/theme.h"

using namespace gorvan;

namespace {

// Upper bound for each qWaitFor; an animation that never arrives fails the test after five
// seconds.
constexpr int waitMs = 5000;

// Colours read back from a painted picture, compared to the 8-bit unit.
bool sameColor(const QColor& a, const QColor& b)
{
    // A difference of one per channel is allowed, for rounding when painted colours are blended
    // and stored in eight bits.
    return std::abs(a.red() - b.red()) <= 1 && std::abs(a.green() - b.green()) <= 1
        && std::abs(a.blue() - b.blue()) <= 1 && std::abs(a.alpha() - b.alpha()) <= 1;
}

} // namespace

TEST(GVFilledLabel, FaceAndTextColoursFollowThePalette)
{
    struct Case {
        QColor color;
        QColor fill;
        QColor text;
    };
    // Each case gives a requested colour and the face fill and text colour it should produce: only
    // teal is painted a different colour, darkTeal, and amber and green take ink text instead of
    // white.
    const Case cases[] = {
        {YPBrand::teal, YPBrand::darkTeal, Qt::white},
        {YPBrand::amber, YPBrand::amber, YPBrand::ink},
        {YPBrand::green, YPBrand::green, YPBrand::ink},
        {YPBrand::coral, YPBrand::coral, Qt::white},
        {YPBrand::navy, YPBrand::navy, Qt::white},
        {GVTheme::red, GVTheme::red, Qt::white},
        // The theme's own green is not the palette's: white text.
        {GVTheme::green, GVTheme::green, Qt::white},
    };
    for (const auto& c : cases) {
        // The style is {colour, second flag, compact}; compact is the third field, as the cases
        // with true further down show.
        const auto label = GVFilledLabel::forStyle({c.color, false, false});
        EXPECT_EQ(label.fill, c.fill) << c.color.name().toStdString();
        EXPECT_EQ(label.text, c.text) << c.color.name().toStdString();
        // For every colour the base under the face is the fill darkened through ypBrightness by
        // 0.18.
        EXPECT_EQ(label.base, ypBrightness(c.fill, -0.18));
    }
    const auto full = GVFilledLabel::forStyle({YPBrand::coral, false, false});
    EXPECT_EQ(full.radius, 20);
    EXPECT_EQ(full.baseDrop, 4);
    EXPECT_EQ(full.pressDrop, 3);
    const auto compact = GVFilledLabel::forStyle({YPBrand::coral, false, true});
    EXPECT_EQ(compact.radius, 10);
    EXPECT_EQ(compact.fontSize, 14);
    EXPECT_EQ(compact.paddingX, 12);
    EXPECT_EQ(compact.paddingY, 4);
    // Compact buttons have no base showing below the face and do not sink when pressed, as the
    // pressed test further down relies on.
    EXPECT_EQ(compact.baseDrop, 0);
    EXPECT_EQ(compact.pressDrop, 0);
}

TEST(GVFilledButton, TealFaceIsPaintedDarkTealOverADarkerBase)
{
    GVFilledButton button(QStringLiteral("Dalej"), {YPBrand::teal, false, false});
    button.resize(button.sizeHint());
    const QImage image = button.grab().toImage();
    const double dpr = button.devicePixelRatioF();
    // Left of the label, inside the face; then the base's strip under it.
    EXPECT_TRUE(sameColor(image.pixelColor(QPoint(8, button.height() / 2) * dpr), YPBrand::darkTeal));
    EXPECT_TRUE(sameColor(image.pixelColor(QPoint(button.width() / 2, button.height() - 2) * dpr),
        ypBrightness(YPBrand::darkTeal, -0.18)));
}

TEST(GVFilledButton, DisabledButtonFadesAsOnePicture)
{
    // Faded separately, the base would show through the face below its top
    // few points: the face's top band and its middle would differ.
    GVFilledButton button(QStringLiteral("Dalej"), {YPBrand::coral, false, false});
    button.resize(button.sizeHint());
    button.setEnabled(false);
    const QImage image = button.grab().toImage();
    const double dpr = button.devicePixelRatioF();
    // Two points down, the point lies in the face's top band, where the base would show through if
    // the two were faded separately.
    const QColor top = image.pixelColor(QPoint(24, 2) * dpr);
    const QColor middle = image.pixelColor(QPoint(8, button.height() / 2) * dpr);
    EXPECT_TRUE(sameColor(top, middle)) << top.name(QColor::HexArgb).toStdString() << " "
                                        << middle.name(QColor::HexArgb).toStdString();
    // Half the face's colour over what lies behind.
    EXPECT_FALSE(sameColor(middle, YPBrand::coral));
}

TEST(GVFilledButton, AFadedButtonIsDrawnAtTheDensityOfThePictureItGoesInto)
{
    // Rendered into a picture of more pixels per point than its screen has,
    // the faded button is the enabled one at half opacity, pixel for pixel,
    // as sharp at its edges: not a picture made at the screen's density and
    // enlarged.
    for (const double ratio : {2.0, 3.0}) {
        SCOPED_TRACE(ratio);
        GVFilledButton button(QStringLiteral("Dalej"), {YPBrand::coral, false, false});
        button.resize(button.sizeHint());
        auto picture = [&] {
            // The image has ratio times the button's size in pixels, and setDevicePixelRatio lets
            // painting inside it work in points at that density.
            QImage image((QSizeF(button.size()) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
            image.setDevicePixelRatio(ratio);
            image.fill(Qt::transparent);
            // The button alone, on no window background.
            button.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
            return image;
        };
        const QImage enabled = picture();
        button.setEnabled(false);
        const QImage faded = picture();

        int worst = 0;
        for (int y = 0; y < enabled.height(); ++y) {
            for (int x = 0; x < enabled.width(); ++x) {
                const QRgb full = enabled.pixel(x, y);
                const QRgb half = faded.pixel(x, y);
                // Premultiplied: every channel, alpha too, halves.
                for (const int shift : {0, 8, 16, 24}) {
                    const int a = static_cast<int>((full >> shift) & 0xff);
                    const int b = static_cast<int>((half >> shift) & 0xff);
                    worst = std::max(worst, std::abs(b - a / 2));
                }
            }
        }
        // The worst channel in the whole picture may be off by at most one from half.
        EXPECT_LE(worst, 1);
    }
}

TEST(GVFilledButton, FullSizeFaceSinksWhilePressedAndCompactStaysPut)
{
    QWidget window;
    GVFilledButton full(QStringLiteral("Dalej"), {YPBrand::coral, false, false}, &window);
    GVFilledButton compact(QStringLiteral("OK"), {YPBrand::coral, false, true}, &window);
    full.resize(full.sizeHint());
    compact.resize(compact.sizeHint());
    compact.move(0, 80);
    window.show();
    QTest::mousePress(&full, Qt::LeftButton, {}, full.rect().center());
    // While held down the full-size face sinks to its press drop of 3 and rises back to 0 after
    // release.
    EXPECT_TRUE(QTest::qWaitFor([&] { return std::abs(full.faceOffset() - 3) < 0.01; }, waitMs));
    QTest::mouseRelease(&full, Qt::LeftButton, {}, full.rect().center());
    EXPECT_TRUE(QTest::qWaitFor([&] { return std::abs(full.faceOffset()) < 0.01; }, waitMs));

    QTest::mousePress(&compact, Qt::LeftButton, {}, compact.rect().center());
    EXPECT_TRUE(compact.isDown());
    QTest::qWait(100);
    // The compact button is down, but with a press drop of 0 its face does not move.
    EXPECT_EQ(compact.faceOffset(), 0);
    QTest::mouseRelease(&compact, Qt::LeftButton, {}, compact.rect().center());
}

TEST(GVPrimaryButton, BusyButtonIgnoresPressesEvenWhenEnabledFromOutside)
{
    // The true argument makes the button start busy, and while busy it stays disabled.
    GVPrimaryButton button(QStringLiteral("Zaloguj"), true, YPBrand::teal);
    button.resize(300, button.sizeHint().height());
    button.show();
    QSignalSpy clicks(&button, &QAbstractButton::clicked);
    EXPECT_FALSE(button.isEnabled());
    button.setActionEnabled(true);
    // Enabling the action while busy does not enable the button.
    EXPECT_FALSE(button.isEnabled());
    QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(150, 10));
    EXPECT_EQ(clicks.count(), 0);

    button.setBusy(false);
    QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(150, 10));
    // Clearing busy takes up the enabled state set earlier, so the click now counts.
    EXPECT_EQ(clicks.count(), 1);
    button.setActionEnabled(false);
    QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(150, 10));
    EXPECT_EQ(clicks.count(), 1);
}

TEST(GVStepHeader, DotsMarkDoneStepsAndWidenOnlyTheCurrentOne)
{
    const QColor teal = YPBrand::teal;
    const QColor pale = ypOpacity(YPBrand::navy, 0.12);
    using Dots = std::vector<GVStepHeader::Dot>;
    // At step 2 of 4, steps 1 and 2 are teal, the current step 2 is 40 wide, and steps 3 and 4 are
    // pale at 24; past the end all are teal and none is widened, and step 0 leaves all pale.
    EXPECT_EQ(GVStepHeader::dotsFor(2, 4), (Dots{{teal, 24}, {teal, 40}, {pale, 24}, {pale, 24}}));
    EXPECT_EQ(GVStepHeader::dotsFor(5, 3), (Dots{{teal, 24}, {teal, 24}, {teal, 24}}));
    EXPECT_EQ(GVStepHeader::dotsFor(0, 2), (Dots{{pale, 24}, {pale, 24}}));
    EXPECT_TRUE(GVStepHeader::dotsFor(std::nullopt, 4).empty());
    EXPECT_TRUE(GVStepHeader::dotsFor(2, std::nullopt).empty());
    // No step, no total or a total of 0 each give no dots at all.
    EXPECT_TRUE(GVStepHeader::dotsFor(1, 0).empty());
    EXPECT_EQ(GVStepHeader::captionFor(2, 4), QStringLiteral("Krok 2 z 4"));
    // The caption needs a total; without one there is no caption.
    EXPECT_EQ(GVStepHeader::captionFor(2, std::nullopt), std::nullopt);
}

TEST(GVStepHeader, MovingToAnotherStepSettlesOnThatStepsDots)
{
    GVStepHeader header(1, 3, QStringLiteral("Tytuł"));
    const int withDots = header.heightForWidth(400);
    EXPECT_EQ(header.currentDots(), GVStepHeader::dotsFor(1, 3));
    header.setStep(3);
    EXPECT_TRUE(QTest::qWaitFor([&] {
        const auto now = header.currentDots();
        const auto want = GVStepHeader::dotsFor(3, 3);
        for (std::size_t i = 0; i < want.size(); ++i) {
            // The dots animate toward their new state, so widths are compared within 0.01 and
            // colours must match exactly.
            if (std::abs(now[i].width - want[i].width) > 0.01 || now[i].color.rgba() != want[i].color.rgba())
                return false;
        }
        return true;
    }, waitMs));
    GVStepHeader bare(std::nullopt, 3, QStringLiteral("Tytuł"));
    // Without a step there are no dots, so the header is shorter at the same width.
    EXPECT_LT(bare.heightForWidth(400), withDots);
}

TEST(GVField, FocusTurnsTheBorderTealAndSecureFieldsHideTheirText)
{
    QWidget window;
    GVField field(QStringLiteral("Hasło"), true, false, &window);
    GVField other(QStringLiteral("E-mail"), false, false, &window);
    other.move(0, 80);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_EQ(field.lineEdit()->echoMode(), QLineEdit::Password);
    EXPECT_EQ(other.lineEdit()->echoMode(), QLineEdit::Normal);

    field.lineEdit()->setFocus(Qt::TabFocusReason);
    // Focus animates the border to teal at 2.5; losing it returns the border to sand at 1.5, so
    // both are awaited.
    EXPECT_TRUE(QTest::qWaitFor([&] { return field.borderColor() == YPBrand::teal && field.borderWidth() == 2.5; },
        waitMs));
    other.lineEdit()->setFocus(Qt::TabFocusReason);
    EXPECT_TRUE(QTest::qWaitFor([&] { return field.borderColor() == YPBrand::sand && field.borderWidth() == 1.5; },
        waitMs));

    QSignalSpy edits(&other, &GVField::textChanged);
    QTest::keyClicks(other.lineEdit(), QStringLiteral("ola"));
    EXPECT_EQ(other.text(), QStringLiteral("ola"));
    // textChanged fires once for each key, three letters giving three signals.
    EXPECT_EQ(edits.count(), 3);
}

TEST(GVChoiceRow, HoverLooksFollowThePointerAndAClickRunsTheAction)
{
    GVChoiceRow row(QStringLiteral("bell.fill"), QStringLiteral("Alarmy"), std::nullopt, YPBrand::coral);
    row.resize(420, row.heightForWidth(420));
    row.show();
    QSignalSpy clicks(&row, &QAbstractButton::clicked);
    const QPointF inside(row.width() / 2.0, row.height() / 2.0);
    // The enter and leave events are sent straight to the row, so hover is set without a real
    // pointer moving over it.
    QEnterEvent enter(inside, inside, row.mapToGlobal(inside));
    QApplication::sendEvent(&row, &enter);
    EXPECT_TRUE(row.isHovered());
    EXPECT_TRUE(QTest::qWaitFor([&] { return row.hoverProgress() == 1; }, waitMs));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&row, &leave);
    EXPECT_TRUE(QTest::qWaitFor([&] { return row.hoverProgress() == 0; }, waitMs));

    QTest::mouseClick(&row, Qt::LeftButton, {}, inside.toPoint());
    EXPECT_EQ(clicks.count(), 1);
    // The corners outside the rounded row are not part of it.
    QTest::mouseClick(&row, Qt::LeftButton, {}, QPoint(1, 1));
    EXPECT_EQ(clicks.count(), 1);
}

TEST(YPCheckRow, ActionButtonNeedsBothTitleAndAction)
{
    int runs = 0;
    YPCheckRow both(QStringLiteral("Filtr"), QStringLiteral("Wyłączony"), YPCheckState::problem,
        QStringLiteral("Napraw"), [&runs] { ++runs; });
    YPCheckRow titleOnly(QStringLiteral("Filtr"), QStringLiteral("Wyłączony"), YPCheckState::problem,
        QStringLiteral("Napraw"));
    YPCheckRow actionOnly(QStringLiteral("Filtr"), QStringLiteral("Wyłączony"), YPCheckState::problem, std::nullopt,
        [&runs] { ++runs; });
    // A button appears only when both a title and an action are given; either one alone gives
    // none.
    EXPECT_EQ(titleOnly.actionButton(), nullptr);
    EXPECT_EQ(actionOnly.actionButton(), nullptr);
    ASSERT_NE(both.actionButton(), nullptr);
    EXPECT_EQ(both.actionButton()->style().color, YPBrand::teal);
    // The action button is compact and teal.
    EXPECT_TRUE(both.actionButton()->style().compact);
    both.resize(480, both.heightForWidth(480));
    both.show();
    QTest::mouseClick(both.actionButton(), Qt::LeftButton, {}, both.actionButton()->rect().center());
    EXPECT_EQ(runs, 1);
}

TEST(YPCheckRow, WaitingTurnsDoneWithTheCheckMarkTint)
{
    YPCheckRow row(QStringLiteral("Strażnik"), QStringLiteral("Łączę"), YPCheckState::waiting);
    EXPECT_TRUE(row.showsActivity());
    EXPECT_EQ(row.badgeTint(), YPBrand::darkTeal);
    row.setState(YPCheckState::done);
    // Turning done stops the activity indicator and moves the badge tint from darkTeal to the
    // theme's green, awaited as it animates.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !row.showsActivity() && row.badgeTint() == GVTheme::green; }, waitMs));
}

TEST(GVBanner, CloseButtonAlwaysShowsAndAsksToClose)
{
    GVBanner banner(QStringLiteral("checkmark.circle.fill"), GVTheme::green, std::nullopt,
        QStringLiteral("Zapisano."), QStringLiteral("OK"));
    banner.resize(500, banner.heightForWidth(500));
    banner.show();
    QSignalSpy closes(&banner, &GVBanner::closeRequested);
    ASSERT_NE(banner.closeButton(), nullptr);
    // The close button shows even though no title was given.
    EXPECT_TRUE(banner.closeButton()->isVisible());
    EXPECT_TRUE(banner.closeButton()->style().compact);
    QTest::mouseClick(banner.closeButton(), Qt::LeftButton, {}, banner.closeButton()->rect().center());
    EXPECT_EQ(closes.count(), 1);
    // A long message wraps and the banner grows instead of cutting it.
    GVBanner wordy(QStringLiteral("exclamationmark.triangle.fill"), GVTheme::red, QStringLiteral("Błąd"),
        QString(QStringLiteral("Nie udało się połączyć z serwerem. ")).repeated(4), QStringLiteral("Zamknij"));
    // The repeated long message wraps, so the banner is taller at 400 than the short one.
    EXPECT_GT(wordy.heightForWidth(400), banner.heightForWidth(400));
}

TEST(BackToolbarItem, WithoutActionItKeepsItsPlaceButShowsAndDoesNothing)
{
    int backs = 0;
    QWidget bar;
    GVBackButton* idle = backToolbarItem({}, &bar);
    GVBackButton* active = backToolbarItem([&backs] { ++backs; }, &bar);
    active->move(0, 40);
    bar.show();
    EXPECT_EQ(idle->toolTip(), QStringLiteral("Wstecz"));
    // With or without an action the item asks for the same size, so the toolbar keeps its place
    // either way.
    EXPECT_EQ(idle->sizeHint(), active->sizeHint());
    EXPECT_FALSE(idle->isEnabled());
    EXPECT_TRUE(active->isEnabled());
    QTest::mouseClick(idle, Qt::LeftButton);
    QTest::mouseClick(active, Qt::LeftButton);
    EXPECT_EQ(backs, 1);
    // Fully transparent: only the bar's own background shows where it is.
    const QImage image = idle->grab().toImage();
    // Every second pixel in each direction is compared with the corner; any painted mark wider
    // than one pixel would differ.
    for (int y = 0; y < image.height(); y += 2) {
        for (int x = 0; x < image.width(); x += 2)
            ASSERT_EQ(image.pixel(x, y), image.pixel(0, 0));
    }
}
