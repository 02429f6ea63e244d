/*
 * Checks that ypPaintCardFace and ypPaintSymbolBadge draw what their parameters ask for by
 * painting into transparent ARGB images and sampling single pixels. The card test goes through a
 * helper that also records the painter's pen and brush after the call, so each case also checks
 * that the painter is handed back with the pen and brush it was given. The badge test tells a
 * circle from a rounded square by whether a corner pixel is filled.
 */
#include "brand/painting.h"

#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

using namespace gorvan;

namespace {

// In the 200x150 image the card spans x 20 to 180 and y 20 to 100. So (100, 60) is its centre,
// (21, 60) is just inside the left edge, and (100, 110) is 10 pixels below the bottom.
const QRectF cardRect(20, 20, 160, 80);
// Red dominates this colour. The border check therefore tests red above 150 and green below 120
// rather than an exact value, because antialiasing blends the stroke with the white surface.
const QColor edge(200, 40, 40);

// A face painted at `hover` on a transparent picture, and what the painter's
// pen and brush were afterwards.
struct Painted {
    QImage image;
    QPen pen;
    QBrush brush;
};

Painted paint(const YPCardFace& face, double hover)
{
    Painted p{QImage(200, 150, QImage::Format_ARGB32_Premultiplied), {}, {}};
    // A transparent start means any alpha outside the card can only come from the shadow.
    p.image.fill(Qt::transparent);
    QPainter painter(&p.image);
    painter.setRenderHint(QPainter::Antialiasing);
    // A pen and brush that ypPaintCardFace itself would not choose, so that the checks after the
    // call can see whether they were restored.
    painter.setPen(QPen(Qt::green, 3));
    painter.setBrush(Qt::blue);
    ypPaintCardFace(painter, cardRect, face, hover);
    p.pen = painter.pen();
    p.brush = painter.brush();
    return p;
}

} // namespace

TEST(YPCardFace, BorderAndRaisedShadowFollowTheHover)
{
    // The tappable face has a border only when hovered, and its hover shadow has alpha 120 against
    // 40 at rest. The framed face has a border at every hover value.
    YPCardFace tappable{.radius = 16,
        .surface = Qt::white,
        .shadow = YPShadow{QColor(0, 0, 0, 40), 6, 0, 2},
        .hoverShadow = YPShadow{QColor(0, 0, 0, 120), 12, 0, 10},
        .hoverBorder = YPStroke{edge, 2, 1}};
    YPCardFace framed{.radius = 16, .surface = Qt::white, .border = YPStroke{edge, 2, 1}};

    // On the middle of the left edge, just inside; and below the card, where
    // only the raised shadow reaches.
    const QPoint onEdge(21, 60);
    const QPoint below(100, 110);
    struct Case {
        const char* name;
        const YPCardFace& face;
        double hover;
        bool border;
        bool deepShadow;
    };
    // Each case gives the face, the hover value, and whether a border and a deep shadow are
    // expected. A hover of 1.2 must still paint like 1.
    const Case cases[] = {
        {"tappable at rest", tappable, 0, false, false},
        {"tappable under the pointer", tappable, 1, true, true},
        {"a spring's overshoot paints as hovered", tappable, 1.2, true, true},
        {"a framed face has its border at rest", framed, 0, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Painted p = paint(c.face, c.hover);
        // The centre always shows the plain surface colour, whatever the hover value.
        EXPECT_EQ(p.image.pixelColor(100, 60), QColor(Qt::white));
        const QColor at = p.image.pixelColor(onEdge);
        if (c.border)
            EXPECT_TRUE(at.red() > 150 && at.green() < 120) << at.name().toStdString();
        else
            EXPECT_EQ(at, QColor(Qt::white));
        // An alpha above 30 at the point below the card separates the raised shadow from the
        // resting one.
        EXPECT_EQ(p.image.pixelColor(below).alpha() > 30, c.deepShadow) << p.image.pixelColor(below).alpha();
        EXPECT_EQ(p.pen, QPen(Qt::green, 3));
        EXPECT_EQ(p.brush, QBrush(Qt::blue));
    }
}

TEST(YPSymbolBadge, CircleOrRoundedSquareUnderACentredSymbol)
{
    struct Case {
        double cornerRadius;
        bool cornerFilled;
    };
    // A corner radius of -1 gives a circle, so the corner pixel (3, 3) stays unfilled. A radius of
    // 2 gives a rounded square that covers that pixel.
    for (const Case c : {Case{-1, false}, Case{2, true}}) {
        QImage image(40, 40, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        ypPaintSymbolBadge(painter, QRectF(0, 0, 40, 40), QStringLiteral("circle.fill"), 20, 700, Qt::white,
            edge, c.cornerRadius);
        // Ending the painter flushes the drawing before the pixels are read.
        painter.end();
        // The centre shows the white symbol, and the midpoint of the top edge, (20, 2), shows the
        // badge colour for both shapes.
        EXPECT_EQ(image.pixelColor(20, 20), QColor(Qt::white)) << c.cornerRadius;
        EXPECT_EQ(image.pixelColor(3, 3) == edge, c.cornerFilled) << c.cornerRadius;
        EXPECT_EQ(image.pixelColor(20, 2), edge) << c.cornerRadius;
    }
}
