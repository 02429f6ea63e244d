/*
 * Builds each named symbol as a filled outline and paints it scaled into a square around a point.
 * Each name in table() maps to a builder that fills a Drawing on a 24-unit grid. outline() runs
 * the builder, scales the drawing up 40 times, strokes its lines with a pen whose width follows
 * the weight, merges and cuts the pieces with boolean path operations, and caches the result per
 * name and weight. ypPaintSymbol scales that path down to the symbol's extent, 1.15 times the
 * asked size, so each symbol paints as one fill in one colour. Unknown names draw a small dot.
 */
#include "brand/symbols.h"

#include <cmath>
#include <functional>
#include <map>
#include <numbers>
#include <utility>

#include <QPainter>
#include <QPainterPathStroker>

namespace gorvan {

namespace {

// A symbol on the 24-unit grid: shapes filled as they are, lines stroked with
// the weight's pen, and cut-outs (filled or stroked) taken away from both.
struct Drawing {
    // Shapes filled as they are; the pieces may overlap, and they are merged before any cut.
    QPainterPath fill;
    // Centre lines, stroked with round caps and joins at the weight's pen width and then united
    // with the fill.
    QPainterPath lines;
    // Areas taken out of the merged shape exactly as drawn.
    QPainterPath cutFill;
    // Centre lines whose stroke is taken out, at the pen width plus cutWidth, but never under 0.8
    // units.
    QPainterPath cutLines;
    double cutWidth = 0;  // extra width of stroked cut-outs, 0 for the pen's
};

using Builder = std::function<void(Drawing&)>;

// The working grid is 24 × 40 = 960 units on a side; ypPaintSymbol maps it back down to the
// extent.
constexpr double gridSide = 24;
constexpr double gridScale = 40;

double strokeWidth(int weight)
{
    // Regular 1.8 units up to black 3.1 units.
    const double t = std::clamp((weight - 400) / 500.0, 0.0, 1.0);
    return 1.8 + t * 1.3;
}

QPainterPath circle(QPointF c, double r)
{
    QPainterPath p;
    p.addEllipse(c, r, r);
    return p;
}

QPainterPath polyline(std::initializer_list<QPointF> points)
{
    QPainterPath p;
    // The first point starts the path and each later one draws a line to it; an empty list gives
    // an empty path.
    bool first = true;
    for (const QPointF& point : points) {
        if (first)
            p.moveTo(point);
        else
            p.lineTo(point);
        first = false;
    }
    return p;
}

QPainterPath roundedRect(QRectF r, double radius)
{
    QPainterPath p;
    p.addRoundedRect(r, radius, radius);
    return p;
}

// The area a pen `width` wide covers along `path`, with the stroker's own
// cap and join unless others are asked for.
QPainterPath stroked(const QPainterPath& path, double width, Qt::PenCapStyle cap = Qt::SquareCap,
    Qt::PenJoinStyle join = Qt::BevelJoin)
{
    // The result is an area, not a line, so it can take part in union and subtraction with the
    // other pieces.
    QPainterPathStroker s;
    s.setWidth(width);
    s.setCapStyle(cap);
    s.setJoinStyle(join);
    return s.createStroke(path);
}

// `shape` turned by `angle` degrees about its origin and moved to `center`.
QPainterPath placed(const QPainterPath& shape, QPointF center, double angle)
{
    QTransform t;
    t.translate(center.x(), center.y());
    t.rotate(angle);
    return t.map(shape);
}

// The full disc of the circled symbols, and the ring of their outlined forms.
QPainterPath disc() { return circle({12, 12}, 10.2); }
QPainterPath ring() { return circle({12, 12}, 9.6); }

// A plus sign's two strokes, from `from` to `to` across the middle both ways.
QPainterPath cross(double from, double to)
{
    QPainterPath p = polyline({{12, from}, {12, to}});
    p.addPath(polyline({{from, 12}, {to, 12}}));
    return p;
}

// The two upright strokes of a pause sign.
QPainterPath pauseBars(double top, double bottom)
{
    QPainterPath p = polyline({{9.6, top}, {9.6, bottom}});
    p.addPath(polyline({{14.4, top}, {14.4, bottom}}));
    return p;
}

// A padlock's shackle standing on the middle of the grid: up from its feet
// to its shoulders, then bent over to the top, `reach` either side of the
// middle.
QPainterPath shackle(double left, double right, double feet, double shoulders, double bend, double top, double reach)
{
    QPainterPath p;
    p.moveTo(left, feet);
    p.lineTo(left, shoulders);
    // The two cubic halves meet flat at (12, top), with controls `reach` either side, so the crown
    // of the arch is round rather than pointed.
    p.cubicTo(left, bend, 12 - reach, top, 12, top);
    p.cubicTo(12 + reach, top, right, bend, right, shoulders);
    p.lineTo(right, feet);
    return p;
}

QPainterPath shield()
{
    QPainterPath p;
    p.moveTo(12, 2.3);
    p.cubicTo(14.6, 3.9, 17.3, 4.8, 20.2, 5.1);
    p.lineTo(20.2, 11);
    p.cubicTo(20.2, 16.2, 16.8, 19.9, 12, 21.8);
    p.cubicTo(7.2, 19.9, 3.8, 16.2, 3.8, 11);
    p.lineTo(3.8, 5.1);
    p.cubicTo(6.7, 4.8, 9.4, 3.9, 12, 2.3);
    p.closeSubpath();
    return p;
}

QPainterPath sparkle(QPointF c, double s)
{
    QPainterPath p;
    // Control points at 0.18 of the size pull each edge in toward the centre, giving a
    // four-pointed star with concave sides whose tips lie `s` from the centre.
    const double k = 0.18 * s;
    p.moveTo(c.x(), c.y() - s);
    p.cubicTo(c.x() + k, c.y() - k, c.x() + k, c.y() - k, c.x() + s, c.y());
    p.cubicTo(c.x() + k, c.y() + k, c.x() + k, c.y() + k, c.x(), c.y() + s);
    p.cubicTo(c.x() - k, c.y() + k, c.x() - k, c.y() + k, c.x() - s, c.y());
    p.cubicTo(c.x() - k, c.y() - k, c.x() - k, c.y() - k, c.x(), c.y() - s);
    p.closeSubpath();
    return p;
}

QPainterPath star(QPointF c, double outer, double inner)
{
    QPainterPath p;
    // Ten points alternate between outer tip and inner notch, 36 degrees apart, starting straight
    // up at -90 degrees.
    for (int i = 0; i < 10; ++i) {
        const double r = (i % 2 == 0) ? outer : inner;
        const double a = -std::numbers::pi / 2 + i * std::numbers::pi / 5;
        const QPointF point(c.x() + r * std::cos(a), c.y() + r * std::sin(a));
        if (i == 0)
            p.moveTo(point);
        else
            p.lineTo(point);
    }
    p.closeSubpath();
    return p;
}

QPainterPath heart()
{
    QPainterPath p;
    p.moveTo(12, 21);
    p.cubicTo(5, 15.8, 2.4, 12.2, 2.4, 8.6);
    p.cubicTo(2.4, 5.6, 4.7, 3.4, 7.5, 3.4);
    p.cubicTo(9.4, 3.4, 11, 4.5, 12, 6.1);
    p.cubicTo(13, 4.5, 14.6, 3.4, 16.5, 3.4);
    p.cubicTo(19.3, 3.4, 21.6, 5.6, 21.6, 8.6);
    p.cubicTo(21.6, 12.2, 19, 15.8, 12, 21);
    p.closeSubpath();
    return p;
}

QPainterPath paw()
{
    QPainterPath p;
    // The big pad: a soft rounded triangle.
    p.moveTo(12, 11.2);
    p.cubicTo(14.6, 11.2, 16.2, 13.6, 17.6, 15.6);
    p.cubicTo(19, 17.6, 18.2, 20.6, 15.4, 20.6);
    p.cubicTo(14, 20.6, 13.2, 19.9, 12, 19.9);
    p.cubicTo(10.8, 19.9, 10, 20.6, 8.6, 20.6);
    p.cubicTo(5.8, 20.6, 5, 17.6, 6.4, 15.6);
    p.cubicTo(7.8, 13.6, 9.4, 11.2, 12, 11.2);
    p.closeSubpath();
    // Each toe is an ellipse built around the origin, then turned and moved into place, so its
    // tilt does not shift its centre.
    auto toe = [&p](QPointF c, double rx, double ry, double angle) {
        QPainterPath e;
        e.addEllipse(QPointF(0, 0), rx, ry);
        p.addPath(placed(e, c, angle));
    };
    toe({4.6, 10.4}, 2.1, 2.7, -25);
    toe({9, 5.8}, 2.3, 2.9, -8);
    toe({15, 5.8}, 2.3, 2.9, 8);
    toe({19.4, 10.4}, 2.1, 2.7, 25);
    return p;
}

QPainterPath bell()
{
    QPainterPath p;
    p.moveTo(12, 2.8);
    p.cubicTo(8.3, 2.8, 6, 5.6, 6, 9.6);
    p.lineTo(6, 14);
    p.lineTo(4.2, 16.6);
    p.cubicTo(3.9, 17.1, 4.2, 17.6, 4.8, 17.6);
    p.lineTo(19.2, 17.6);
    p.cubicTo(19.8, 17.6, 20.1, 17.1, 19.8, 16.6);
    p.lineTo(18, 14);
    p.lineTo(18, 9.6);
    p.cubicTo(18, 5.6, 15.7, 2.8, 12, 2.8);
    p.closeSubpath();
    QPainterPath clapper;
    clapper.moveTo(9.4, 18.6);
    clapper.cubicTo(9.6, 20.1, 10.7, 21.2, 12, 21.2);
    clapper.cubicTo(13.3, 21.2, 14.4, 20.1, 14.6, 18.6);
    // Closing the clapper runs a straight edge back along its top, leaving a half-round shape
    // under the bell.
    clapper.closeSubpath();
    p.addPath(clapper);
    return p;
}

QPainterPath lockBody() { return roundedRect({4.8, 10.2, 14.4, 11.2}, 2.6); }

QPainterPath hourglass()
{
    // Top and bottom bars and the two curved sides are all centre lines, so the hourglass is drawn
    // entirely by the stroking pen.
    QPainterPath p = polyline({{6, 3}, {18, 3}});
    p.addPath(polyline({{6, 21}, {18, 21}}));
    QPainterPath side;
    side.moveTo(7.5, 3);
    side.cubicTo(7.5, 8.5, 11, 9.8, 11, 12);
    side.cubicTo(11, 14.2, 7.5, 15.5, 7.5, 21);
    side.moveTo(16.5, 3);
    side.cubicTo(16.5, 8.5, 13, 9.8, 13, 12);
    side.cubicTo(13, 14.2, 16.5, 15.5, 16.5, 21);
    p.addPath(side);
    return p;
}

const std::map<QString, Builder>& table()
{
    // Built once on first use; lookups need the exact name.
    static const std::map<QString, Builder> symbols = {
        {"checkmark", [](Drawing& d) { d.lines = polyline({{4.8, 12.6}, {9.8, 17.6}, {19.2, 6.6}}); }},
        {"xmark", [](Drawing& d) {
             d.lines = polyline({{6, 6}, {18, 18}});
             d.lines.addPath(polyline({{18, 6}, {6, 18}}));
         }},
        {"plus", [](Drawing& d) { d.lines = cross(4.5, 19.5); }},
        {"exclamationmark", [](Drawing& d) {
             d.lines = polyline({{12, 3.8}, {12, 14.4}});
             d.fill = circle({12, 19.6}, 1.9);
         }},
        {"chevron.left", [](Drawing& d) { d.lines = polyline({{15.2, 4.4}, {7.6, 12}, {15.2, 19.6}}); }},
        {"chevron.right", [](Drawing& d) { d.lines = polyline({{8.8, 4.4}, {16.4, 12}, {8.8, 19.6}}); }},
        {"arrow.right", [](Drawing& d) {
             d.lines = polyline({{4, 12}, {19.5, 12}});
             d.lines.addPath(polyline({{13.2, 5.7}, {19.5, 12}, {13.2, 18.3}}));
         }},
        {"pawprint.fill", [](Drawing& d) { d.fill = paw(); }},
        {"pawprint", [](Drawing& d) { d.lines = paw(); }},
        {"heart.fill", [](Drawing& d) { d.fill = heart(); }},
        {"star.fill", [](Drawing& d) {
             d.fill = star({12, 12.8}, 10, 4.3);
             // Uniting the star with its own 1.6-unit stroke, with round joins, rounds its tips
             // and grows it by 0.8 units all round.
             d.fill = d.fill.united(stroked(d.fill, 1.6, Qt::SquareCap, Qt::RoundJoin));
         }},
        {"sparkles", [](Drawing& d) {
             d.fill = sparkle({9.5, 13.5}, 7.5);
             d.fill.addPath(sparkle({18.2, 5.4}, 3.4));
             d.fill.addPath(sparkle({18.6, 17.6}, 2.6));
         }},
        {"hourglass", [](Drawing& d) { d.lines = hourglass(); }},
        {"checkmark.circle.fill", [](Drawing& d) {
             d.fill = disc();
             // The check is stroked out of the disc, leaving it open in the fill's place.
             d.cutLines = polyline({{7.4, 12.4}, {10.7, 15.6}, {16.8, 8.6}});
         }},
        {"pause.circle.fill", [](Drawing& d) {
             d.fill = disc();
             d.cutLines = pauseBars(8, 16);
         }},
        {"pause.circle", [](Drawing& d) {
             d.lines = ring();
             d.lines.addPath(pauseBars(8.4, 15.6));
         }},
        {"pause", [](Drawing& d) {
             d.fill = roundedRect({6, 4, 4.2, 16}, 1.2);
             d.fill.addPath(roundedRect({13.8, 4, 4.2, 16}, 1.2));
         }},
        {"plus.circle.fill", [](Drawing& d) {
             d.fill = disc();
             d.cutLines = cross(7.2, 16.8);
         }},
        {"minus.circle.fill", [](Drawing& d) {
             d.fill = disc();
             d.cutLines = polyline({{7.2, 12}, {16.8, 12}});
         }},
        {"minus.circle", [](Drawing& d) {
             d.lines = ring();
             d.lines.addPath(polyline({{7.6, 12}, {16.4, 12}}));
         }},
        {"exclamationmark.triangle.fill", [](Drawing& d) {
             QPainterPath t = polyline({{12, 3.4}, {21.6, 20}, {2.4, 20}});
             t.closeSubpath();
             // Uniting the triangle with a 3-unit round-joined stroke rounds its corners and grows
             // it 1.5 units out on every side.
             d.fill = t.united(stroked(t, 3, Qt::SquareCap, Qt::RoundJoin));
             d.cutLines = polyline({{12, 9}, {12, 14}});
             d.cutFill = circle({12, 17.6}, 1.4);
         }},
        {"lock.fill", [](Drawing& d) {
             d.fill = lockBody();
             d.lines = shackle(8, 16, 10.4, 7.4, 4.9, 3.2, 2.2);
         }},
        {"lock.open.fill", [](Drawing& d) {
             d.fill = lockBody();
             QPainterPath shackle;
             shackle.moveTo(16, 10.4);
             shackle.lineTo(16, 6.6);
             shackle.cubicTo(16, 4.1, 17.8, 2.4, 20, 2.4);
             shackle.cubicTo(22.2, 2.4, 23.4, 4.1, 23.4, 6.6);
             d.lines = shackle;
             // Body and open shackle shift 2.2 units left together, bringing the shackle's right
             // side from x 23.4 to 21.2.
             d.fill.translate(-2.2, 0);
             d.lines.translate(-2.2, 0);
         }},
        {"lock.shield.fill", [](Drawing& d) {
             d.fill = shield();
             d.cutFill = roundedRect({8.6, 11, 6.8, 5.6}, 1.2);
             d.cutLines = shackle(10.1, 13.9, 11.2, 9.6, 8.4, 7.5, 1.1);
             // The cut strokes are 0.6 units thinner than the pen, so the shackle cut stays finer
             // than stroked lines of the same weight.
             d.cutWidth = -0.6;
         }},
        {"checkmark.shield.fill", [](Drawing& d) {
             d.fill = shield();
             d.cutLines = polyline({{8, 12}, {11, 15}, {16.2, 8.8}});
         }},
        {"clock.fill", [](Drawing& d) {
             d.fill = disc();
             d.cutLines = polyline({{12, 6.6}, {12, 12}, {15.6, 14.2}});
         }},
        {"bell.fill", [](Drawing& d) { d.fill = bell(); }},
        {"bell.badge.fill", [](Drawing& d) {
             // The bell is cut by a 5-unit circle and a 3.4-unit dot is put back in its middle,
             // leaving a 1.6-unit gap around the badge.
             d.fill = bell().subtracted(circle({18.2, 5.2}, 5));
             d.fill.addPath(circle({18.2, 5.2}, 3.4));
         }},
        {"person.fill", [](Drawing& d) {
             d.fill = circle({12, 7.4}, 4.3);
             QPainterPath body;
             body.moveTo(3.6, 20.2);
             body.cubicTo(3.6, 15.6, 7.4, 13.2, 12, 13.2);
             body.cubicTo(16.6, 13.2, 20.4, 15.6, 20.4, 20.2);
             body.cubicTo(20.4, 20.8, 20, 21.2, 19.4, 21.2);
             body.lineTo(4.6, 21.2);
             body.cubicTo(4, 21.2, 3.6, 20.8, 3.6, 20.2);
             body.closeSubpath();
             d.fill.addPath(body);
         }},
        {"trash.fill", [](Drawing& d) {
             QPainterPath can;
             can.moveTo(5.6, 7.6);
             can.lineTo(18.4, 7.6);
             can.lineTo(17.2, 19.6);
             can.cubicTo(17.1, 20.6, 16.3, 21.4, 15.2, 21.4);
             can.lineTo(8.8, 21.4);
             can.cubicTo(7.7, 21.4, 6.9, 20.6, 6.8, 19.6);
             can.closeSubpath();
             d.fill = can;
             d.fill.addPath(roundedRect({3.4, 4.6, 17.2, 2.2}, 1.1));
             d.fill.addPath(roundedRect({9.2, 2.4, 5.6, 3}, 1.2));
             d.cutLines = polyline({{10, 10.6}, {10.2, 18.2}});
             d.cutLines.addPath(polyline({{14, 10.6}, {13.8, 18.2}}));
             d.cutWidth = -0.9;
         }},
        {"phone.fill", [](Drawing& d) {
             QPainterPath band;
             band.moveTo(6.6, 4.6);
             band.cubicTo(3.6, 10.4, 11.4, 19.6, 19.4, 17.6);
             // The handset is one curve stroked 4.6 units wide with round caps; the two rounded
             // ear pads are united onto its ends, each turned to follow the curve.
             d.fill = stroked(band, 4.6, Qt::RoundCap);
             const QPainterPath ear = roundedRect(QRectF(-2.6, -3.4, 5.2, 6.8), 2.2);
             d.fill = d.fill.united(placed(ear, {6.2, 5.6}, -35));
             d.fill = d.fill.united(placed(ear, {18.4, 17.8}, -55));
         }},
        {"book.fill", [](Drawing& d) {
             QPainterPath left;
             left.moveTo(11.2, 6);
             left.cubicTo(9.2, 4.4, 6, 3.9, 2.6, 4.4);
             left.lineTo(2.6, 18.8);
             left.cubicTo(6, 18.4, 9.2, 18.9, 11.2, 20.4);
             left.closeSubpath();
             d.fill = left;
             QTransform mirror;
             mirror.translate(24, 0);
             mirror.scale(-1, 1);
             // Translating by 24 and then scaling by -1 maps x to 24 - x, mirroring the left page
             // about the grid's middle.
             d.fill.addPath(mirror.map(left));
         }},
        {"birthday.cake.fill", [](Drawing& d) {
             d.fill = roundedRect({3.4, 12, 17.2, 9.4}, 2.4);
             // Three candles, each a small rounded stick with a teardrop flame above it, at x 7.4,
             // 12 and 16.6.
             for (double x : {7.4, 12.0, 16.6}) {
                 d.fill.addPath(roundedRect({x - 1, 7.6, 2, 4.4}, 0.8));
                 QPainterPath flame;
                 flame.moveTo(x, 3);
                 flame.cubicTo(x + 1.6, 4.6, x + 1.4, 6.4, x, 6.4);
                 flame.cubicTo(x - 1.4, 6.4, x - 1.6, 4.6, x, 3);
                 d.fill.addPath(flame);
             }
             QPainterPath wave;
             wave.moveTo(3.6, 16);
             wave.cubicTo(5.5, 17.6, 7, 17.6, 8.6, 16);
             wave.cubicTo(10.2, 14.4, 11.8, 14.4, 13.4, 16);
             wave.cubicTo(15, 17.6, 16.6, 17.6, 18.2, 16);
             wave.cubicTo(19, 15.2, 19.8, 15.2, 20.4, 15.6);
             d.cutLines = wave;
             // The icing wave is cut 1 unit thinner than the pen; at weight 400 that hits the
             // 0.8-unit floor exactly.
             d.cutWidth = -1;
         }},
        {"paintpalette.fill", [](Drawing& d) {
             QPainterPath palette;
             palette.moveTo(12, 2.6);
             palette.cubicTo(17.6, 2.6, 21.6, 6.4, 21.6, 11);
             palette.cubicTo(21.6, 14, 19.6, 15.4, 17.4, 15.4);
             palette.lineTo(15.6, 15.4);
             palette.cubicTo(14.4, 15.4, 13.6, 16.2, 13.6, 17.2);
             palette.cubicTo(13.6, 18, 14.2, 18.4, 14.2, 19.4);
             palette.cubicTo(14.2, 20.6, 13.2, 21.4, 12, 21.4);
             palette.cubicTo(6.6, 21.4, 2.4, 17.2, 2.4, 12);
             palette.cubicTo(2.4, 6.8, 6.6, 2.6, 12, 2.6);
             palette.closeSubpath();
             d.fill = palette;
             d.cutFill = circle({7, 12.6}, 1.7);
             d.cutFill.addPath(circle({8.4, 7.8}, 1.7));
             d.cutFill.addPath(circle({13, 6.4}, 1.7));
             d.cutFill.addPath(circle({17.2, 9.4}, 1.7));
         }},
        {"figure.run", [](Drawing& d) {
             d.fill = circle({15.2, 4.2}, 2.3);
             d.lines = polyline({{13.6, 8.4}, {11.4, 13.6}});
             d.lines.addPath(polyline({{8.2, 10.6}, {11, 8}, {13.6, 8.4}, {15.6, 11.4}, {18.6, 12.2}}));
             d.lines.addPath(polyline({{11.4, 13.6}, {15, 16}, {14, 21}}));
             d.lines.addPath(polyline({{11.4, 13.6}, {9.2, 17.6}, {4.8, 18.4}}));
         }},
        {"safari.fill", [](Drawing& d) {
             d.fill = disc();
             // The diamond needle is cut out of the disc, so it shows in the background colour.
             QPainterPath needle = polyline({{16.6, 7.4}, {13.4, 13.4}, {7.4, 16.6}, {10.6, 10.6}});
             needle.closeSubpath();
             d.cutFill = needle;
         }},
        {"rectangle.portrait.and.arrow.right", [](Drawing& d) {
             QPainterPath door;
             door.moveTo(14, 8.4);
             door.lineTo(14, 5);
             door.cubicTo(14, 3.9, 13.1, 3, 12, 3);
             door.lineTo(6, 3);
             door.cubicTo(4.9, 3, 4, 3.9, 4, 5);
             door.lineTo(4, 19);
             door.cubicTo(4, 20.1, 4.9, 21, 6, 21);
             door.lineTo(12, 21);
             door.cubicTo(13.1, 21, 14, 20.1, 14, 19);
             door.lineTo(14, 15.6);
             d.lines = door;
             d.lines.addPath(polyline({{9.4, 12}, {21, 12}}));
             d.lines.addPath(polyline({{17.4, 8.4}, {21, 12}, {17.4, 15.6}}));
         }},
        {"number", [](Drawing& d) {
             d.lines = polyline({{10.2, 3.6}, {8.2, 20.4}});
             d.lines.addPath(polyline({{15.8, 3.6}, {13.8, 20.4}}));
             d.lines.addPath(polyline({{4.6, 9}, {19.8, 9}}));
             d.lines.addPath(polyline({{4.2, 15}, {19.4, 15}}));
         }},
        {"laptopcomputer", [](Drawing& d) {
             d.lines = roundedRect({5, 5, 14, 10.6}, 1.6);
             d.lines.addPath(polyline({{2.4, 19}, {21.6, 19}}));
         }},
        {"questionmark", [](Drawing& d) {
             QPainterPath q;
             q.moveTo(7.6, 8);
             q.cubicTo(7.6, 5.4, 9.6, 3.8, 12, 3.8);
             q.cubicTo(14.6, 3.8, 16.4, 5.5, 16.4, 7.8);
             q.cubicTo(16.4, 10.6, 12, 11.2, 12, 14.6);
             d.lines = q;
             d.fill = circle({12, 19.6}, 1.9);
         }},
        {"info", [](Drawing& d) {
             d.lines = polyline({{12, 10}, {12, 20}});
             d.fill = circle({12, 5}, 1.9);
         }},
    };
    return symbols;
}

// The filled outline of a symbol at a weight, computed once.
const QPainterPath& outline(const QString& name, int weight)
{
    // Keyed by name and weight. Entries are never removed, and references to std::map values stay
    // valid as the map grows, so the returned reference can be kept.
    static std::map<std::pair<QString, int>, QPainterPath> cache;
    const auto key = std::make_pair(name, weight);
    if (auto found = cache.find(key); found != cache.end())
        return found->second;
    Drawing d;
    const auto& symbols = table();
    if (auto found = symbols.find(name); found != symbols.end())
        found->second(d);
    else
        d.fill = circle({12, 12}, 4);
    // Boolean operations flatten curves into lines at a fixed tolerance, so
    // the drawing is worked on at a large scale to keep its curves smooth.
    const QTransform up = QTransform::fromScale(gridScale, gridScale);
    // Every part is scaled, including empty ones, so all four share the 960-unit working grid
    // before any boolean step.
    for (QPainterPath* part : {&d.fill, &d.lines, &d.cutFill, &d.cutLines})
        *part = up.map(*part);
    // The pen width is scaled by the same 40 to match the enlarged drawing.
    const double width = strokeWidth(weight) * gridScale;
    // Pieces of a drawing may overlap: merge them before cutting holes, and
    // keep the holes' own fill rule afterwards.
    d.fill.setFillRule(Qt::WindingFill);
    // Under the winding rule, simplified() turns overlapping subpaths, such as the paw's pad and
    // toes, into one outline rather than letting overlaps cancel.
    QPainterPath shape = d.fill.simplified();
    if (!d.lines.isEmpty())
        shape = shape.united(stroked(d.lines, width, Qt::RoundCap, Qt::RoundJoin));
    if (!d.cutFill.isEmpty())
        shape = shape.subtracted(d.cutFill);
    if (!d.cutLines.isEmpty())
        shape = shape.subtracted(stroked(d.cutLines, std::max(0.8 * gridScale, width + d.cutWidth * gridScale),
            Qt::RoundCap, Qt::RoundJoin));
    // The key was not found above, so emplace inserts, and its iterator points at the new entry.
    return cache.emplace(key, shape).first->second;
}

} // namespace

double ypSymbolExtent(double size)
{
    // The extent is the square a symbol fills: a 13-point symbol takes 14.95 points.
    return size * 1.15;
}

bool ypHasSymbol(const QString& name)
{
    // Names absent here still paint, as the fallback dot outline() draws.
    return table().count(name) != 0;
}

void ypPaintSymbol(QPainter& painter, const QString& name, QPointF center, double size, int weight,
    const QColor& color)
{
    const double extent = ypSymbolExtent(size);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // Moves the origin to the top-left corner of the extent square, centred on `center`.
    painter.translate(center.x() - extent / 2, center.y() - extent / 2);
    // Scales the 960-unit working grid down to the extent, so grid point (12, 12) lands on
    // `center`.
    painter.scale(extent / (gridSide * gridScale), extent / (gridSide * gridScale));
    painter.fillPath(outline(name, weight), color);
    // Restoring undoes the translation, scale and render hint, so the caller's painter is left as
    // it was.
    painter.restore();
}

} // namespace gorvan
