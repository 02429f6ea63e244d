/*
 * Widget tests for the mascot view, the speech bubble, the step tile, the face layer and the
 * status pill. Painted results are checked by grabbing a widget into an image and reading pixels
 * at logical points scaled by devicePixelRatioF; animated values such as the breath scale and the
 * bubble height are polled with QTest::qWaitFor until they settle. The face-layer tests check that
 * a widget's face is painted by a separate layer widget placed in the nearest marked host, which
 * tracks its owner's position, size and visibility. Cases that differ only in input run in a loop
 * under SCOPED_TRACE, so a failure names its case.
 */
#include <functional>

#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include "GorvanMac/screens/face-probe.h"
#include "brand/brand.h"
#include "brand/card.h"
#include "brand/face-layer.h"
#include "brand/pimo-view.h"
#include "brand/speech-bubble.h"
#include "brand/status-pill.h"
#include "brand/step-tile.h"

using namespace gorvan;

namespace {

// Upper bound for each qWaitFor: a value that never settles fails the test after five seconds
// instead of blocking it.
constexpr int waitMs = 5000;

// Reduce motion is read when a mascot appears; tests set it and put it back.
class ReduceMotion {
public:
    // The global setting is saved before it is changed and restored in the destructor, so it is
    // put back even when a failed ASSERT leaves the test early.
    explicit ReduceMotion(bool on) : m_was(YPMotion::reduceMotion()) { YPMotion::setReduceMotion(on); }
    ~ReduceMotion() { YPMotion::setReduceMotion(m_was); }

private:
    bool m_was;
};

PimoView::PictureSource noPictures()
{
    // A source that has no picture for any pose, which makes the view fall back to its drawn disc.
    return [](PimoPose) { return std::nullopt; };
}

} // namespace

TEST(PimoView, WithoutAPictureItShowsTheTealDiscWithAWhitePaw)
{
    PimoView view(PimoPose::zagadka, 100);
    view.setPictureSource(noPictures());
    view.resize(view.sizeHint());
    EXPECT_FALSE(view.showsPicture());
    const QImage image = view.grab().toImage();
    const double dpr = view.devicePixelRatioF();
    // The disc is 70 across, centred in the 100-high frame over the feet.
    const QPointF center(view.width() / 2.0, view.height() - 7 - 50);
    // Points are in logical units; multiplying by the device pixel ratio finds the matching pixel
    // in the grabbed image on a dense screen.
    auto at = [&](QPointF p) { return image.pixelColor((p * dpr).toPoint()); };
    // The disc's radius is 35, so 30 left of centre is inside it and 40 left of centre, checked
    // below, is outside.
    EXPECT_EQ(at(center + QPointF(-30, 0)), YPBrand::teal);
    EXPECT_EQ(at(center + QPointF(0, 5)), QColor(Qt::white));  // the paw's pad
    EXPECT_NE(at(center + QPointF(-40, 0)), YPBrand::teal);
}

TEST(PimoView, UsesTheBrandPictureOfItsPose)
{
    PimoView view(PimoPose::radosc, 120);
    // No picture source is set, so the view uses the brand pictures, where radosc has one.
    EXPECT_TRUE(view.showsPicture());
}

TEST(PimoView, AccessibleLabelReadsTheBubbleWithTheName)
{
    PimoView view(PimoPose::hej, 120, QStringLiteral("Cześć!"));
    EXPECT_EQ(view.accessibleName(), QStringLiteral("Pimo: Cześć!"));
    view.setBubble(std::nullopt);
    // With the bubble cleared, only the name is left, without the colon.
    EXPECT_EQ(view.accessibleName(), QStringLiteral("Pimo"));
}

TEST(PimoView, BreathesOnlyWhenReduceMotionIsOffAtAppearance)
{
    {
        ReduceMotion reduce(true);
        PimoView still(PimoPose::hej, 120);
        still.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&still));
        // A later change of the setting does not start it.
        YPMotion::setReduceMotion(false);
        QTest::qWait(200);
        EXPECT_FALSE(still.isBreathing());
        EXPECT_EQ(still.breathScale(), 1);
    }
    ReduceMotion reduce(false);
    PimoView breathing(PimoPose::hej, 120);
    breathing.show();
    EXPECT_TRUE(breathing.isBreathing());
    EXPECT_TRUE(QTest::qWaitFor([&] { return breathing.breathScale() > 1.001; }, waitMs));
    // Breathing scales the mascot slightly up, never beyond 1.025.
    EXPECT_LE(breathing.breathScale(), 1.025);
}

TEST(PimoView, BubbleChangesResizeTheViewWithTheSpring)
{
    PimoView view(PimoPose::hej, 120, QStringLiteral("Hej"));
    view.resize(300, view.heightForWidth(300));
    view.show();
    const int withShort = view.heightForWidth(300);
    view.setBubble(QStringLiteral("Bardzo długi tekst dymka, który na pewno zawinie się w kilka linii tekstu."));
    // The height follows the bubble through an animation, so the test waits for it to pass the
    // short-bubble height by more than 20.
    EXPECT_TRUE(QTest::qWaitFor([&] { return view.heightForWidth(300) > withShort + 20; }, waitMs));
    view.setBubble(std::nullopt);
    PimoView bare(PimoPose::hej, 120);
    // With the bubble removed the height must settle exactly on that of a view that never had one.
    EXPECT_TRUE(QTest::qWaitFor([&] { return view.heightForWidth(300) == bare.heightForWidth(300); }, waitMs));
}

TEST(YPSpeechBubble, TailPointsBelowTheBodyAndLongTextWraps)
{
    const QRectF body(0, 0, 120, 40);
    const QRectF outline = YPSpeechBubble::bubbleShape(body).boundingRect();
    // The tail adds 9 below the body, and the outline starts flush with the body's left edge.
    EXPECT_NEAR(outline.bottom(), body.bottom() + 9, 0.01);
    EXPECT_NEAR(outline.left(), body.left(), 0.01);

    const QString text = QStringLiteral("Długi tekst dymka zawija się na kolejne linie i nigdy nie jest ucinany.");
    const QSizeF wide = YPSpeechBubble::bubbleSize(text, 2000);
    const QSizeF narrow = YPSpeechBubble::bubbleSize(text, 160);
    EXPECT_LE(narrow.width(), 160);
    // Limited to 160 the text wraps onto more lines than at 2000, and the bubble stays within the
    // width it was given.
    EXPECT_GT(narrow.height(), wide.height());
}

TEST(YPStepTile, LongTitlesMakeTheTileTaller)
{
    YPStepTile shortTile(1, QStringLiteral("lock.fill"), QStringLiteral("Kod"), YPBrand::teal);
    YPStepTile longTile(1, QStringLiteral("lock.fill"),
        QStringLiteral("Wpisz kod parowania, który rodzic widzi w panelu"), YPBrand::teal);
    // At a width of 140 the long title wraps, and the tile's height for that width grows with it.
    EXPECT_GT(longTile.heightForWidth(140), shortTile.heightForWidth(140));
}

TEST(YPFaceLayer, TheFaceStandsUnderItsWidgetInTheNearestHostWhereverTheWidgetGoes)
{
    QWidget host;
    host.resize(400, 300);
    // Only marked widgets take in face layers; the column below has no marked ancestor at first.
    YPFaceLayer::markHost(&host);
    const QMargins room(8, 4, 8, 12);
    auto* column = new QWidget;
    auto* row = new QWidget(column);
    row->setGeometry(10, 20, 100, 40);
    auto* face = new YPFaceLayer(row, room, [](QPainter&, const QRectF&) {});
    // Alone with its column, the face stands in the column.
    ASSERT_NE(face->layer(), nullptr);
    // With no marked host above it, the layer stands in the topmost ancestor of the row, the
    // column.
    EXPECT_EQ(face->layer()->parentWidget(), column);

    // The column put into a host brings the face there, and the face follows
    // the column and the row as they move and hide.
    column->setParent(&host);
    column->setGeometry(30, 50, 200, 100);
    host.show();
    QApplication::processEvents();
    QWidget* layer = face->layer();
    EXPECT_EQ(layer->parentWidget(), &host);
    // The row at (10,20) in a column at (30,50) sits at (40,70) in the host; adding the margins 8,
    // 4, 8, 12 gives a layer at (32,66) of size 116 by 56.
    EXPECT_EQ(layer->geometry(), QRect(40, 70, 100, 40).marginsAdded(room));
    EXPECT_TRUE(layer->isVisible());
    const auto children = host.children();
    // The layer comes directly before the column among the host's children, so it is painted under
    // the column.
    EXPECT_EQ(children.indexOf(layer) + 1, children.indexOf(column));
    column->move(60, 80);
    row->resize(120, 50);
    // The column moved to (60,80) puts the row at (70,100), and the row's new size of 120 by 50 is
    // taken up as well.
    EXPECT_EQ(layer->geometry(), QRect(70, 100, 120, 50).marginsAdded(room));
    row->hide();
    EXPECT_FALSE(layer->isVisible());
    row->show();
    EXPECT_TRUE(layer->isVisible());

    // The face goes with its widget.
    delete row;
    // Layers are found by this object name; deleting the row must leave none in the host.
    EXPECT_EQ(host.findChildren<QWidget*>(QStringLiteral("ypFaceLayer")).size(), 0);
}

TEST(YPStatusPill, TakesTheHeightForTheWidthItGets)
{
    // Given its full width the pill is one line high, and so is the window
    // around it; narrower, it wraps onto more lines and is as tall as they are.
    const YPStatusPill probe(QStringLiteral("checkmark.circle.fill"), QStringLiteral("Wysłano. Rodzic już wie."),
        YPBrand::green);
    // Height the pill needs at its preferred width, taken as the height of a single line.
    const int oneLine = probe.heightForWidth(probe.sizeHint().width());
    struct Case {
        const char* name;
        int width;
        bool wraps;
    };
    const Case cases[] = {
        {"full width", probe.sizeHint().width(), false},
        {"narrowest", probe.minimumSizeHint().width(), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* pill = new YPStatusPill(probe.icon(), probe.text(), probe.color());
        layout->addWidget(pill);
        // The window is given its height for that width, so the layout hands the pill its own
        // height for the same width.
        window.resize(c.width, window.heightForWidth(c.width));
        window.show();
        QApplication::processEvents();

        EXPECT_EQ(pill->width(), c.width);
        EXPECT_EQ(pill->height(), pill->heightForWidth(c.width));
        // The layout has no margins, so a window taller than its pill would mean the pill got less
        // height than it asked for.
        EXPECT_EQ(window.height(), pill->height());
        if (c.wraps) {
            EXPECT_GT(pill->height(), oneLine);
        } else {
            EXPECT_EQ(pill->height(), oneLine);
        }
    }
}

TEST(YPFaceLayer, CardsAndBubblesAreLaidOutAsThemselvesTheirShadowsBeyond)
{
    // On a flat page, each stands flush with the column's edges like the
    // rule under it; its white face reaches its edges and its shadow shows
    // outside them.
    const QColor page(0xFB, 0xF6, 0xEE);
    struct Case {
        const char* name;
        std::function<QWidget*()> make;
    };
    const Case cases[] = {
        {"card", [] {
             auto* card = new GVCard(14);
             // A card is given one child to hold.
             card->addWidget(new QWidget);
             return card;
         }},
        {"bubble", [] {
             return new YPSpeechBubble(
                 QStringLiteral("Długi tekst dymka zawija się na kolejne linie i nigdy nie jest ucinany."));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget host;
        host.setAutoFillBackground(true);
        QPalette palette = host.palette();
        palette.setColor(QPalette::Window, page);
        host.setPalette(palette);
        YPFaceLayer::markHost(&host);
        auto* outer = new QVBoxLayout(&host);
        outer->setContentsMargins(30, 30, 30, 30);
        auto* column = new QWidget;
        outer->addWidget(column);
        auto* layout = new QVBoxLayout(column);
        layout->setContentsMargins(0, 0, 0, 0);
        // Spacing of 30 here and host margins of 30 leave room for the shadow to show around the
        // widget.
        layout->setSpacing(30);
        QWidget* widget = c.make();
        layout->addWidget(widget);
        auto* rule = new QWidget;
        // A thin rule laid out in the same column marks the column's edges, to which the widget
        // must be flush.
        rule->setFixedHeight(4);
        layout->addWidget(rule);
        // The stretch takes the spare height, so the widget keeps its own height and stays at the
        // top.
        layout->addStretch(1);
        host.resize(320, 400);
        host.show();
        QApplication::processEvents();

        EXPECT_EQ(widget->x(), rule->x());
        EXPECT_EQ(widget->width(), rule->width());
        const QImage picture = host.grab().toImage();
        EXPECT_TRUE(test::faceFillsItsWidget(picture, &host, widget));
        EXPECT_TRUE(test::shadowShowsBeyond(picture, &host, widget, page));
    }
}
