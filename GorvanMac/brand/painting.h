#pragma once

// Drawing helpers shared by the kit: the shapes (rounded rectangles with
// continuous corners, capsules), soft shadows rendered once per size into
// cached pixmaps, the faces of cards and rows with their hover look, colour
// arithmetic and wrapped text.

#include <optional>

#include <QColor>
#include <QFont>
#include <QMargins>
#include <QPainterPath>
#include <QRectF>
#include <QString>

class QPainter;

namespace gorvan {

// A rounded rectangle whose corners ease into the straight edges (the
// "continuous" corner of the brand's shapes). When the rectangle is too small
// for such a corner it falls back to a plain circular corner.
QPainterPath ypContinuousRoundedRect(const QRectF& rect, double radius);
QPainterPath ypCapsule(const QRectF& rect);

// A colour with its opacity multiplied by `opacity`.
QColor ypOpacity(QColor color, double opacity);
// Every colour component moved by `amount` (-1..1), as a brightness filter.
QColor ypBrightness(const QColor& color, double amount);
// Straight blend from `a` (t = 0) to `b` (t = 1), opacity included.
QColor ypMix(const QColor& a, const QColor& b, double t);

// A drop shadow as the designers give it: colour (with its opacity), blur
// radius and offset. The default has no colour and paints nothing.
struct YPShadow {
    QColor color{0, 0, 0, 0};
    double radius = 0;
    double x = 0;
    double y = 0;

    // Room a widget keeps around its shape so the shadow is not cut: beyond
    // it the blurred shadow is too faint to see.
    QMargins margins() const;
};

// Device pixels per point of what `painter` really paints on. A widget's
// painter names the widget as its device, with its screen's ratio, also while
// the widget is rendered into a picture of another density; a picture made
// for the painter at the widget's ratio would then come out enlarged.
double ypDevicePixelRatio(const QPainter& painter);

// Paints the shadow of `shape` (in painter coordinates). `shapeKey` names the
// shape's form apart from its size ("rr:22", "circle"); the blurred picture is
// cached per form, size, shadow and device pixel ratio.
void ypPaintShadow(QPainter& painter, const QPainterPath& shape, const QString& shapeKey, const YPShadow& shadow);

// A line along the inside of a shape's edge: it never spills over what lies
// around the shape.
struct YPStroke {
    QColor color;
    double width = 1;
    // Applied to the colour as ypOpacity does.
    double opacity = 1;
};

// The face of a card or a row: a rounded rectangle with continuous corners,
// filled with its surface over its shadow and edged with its border. Under
// the pointer the resting shadow gives way to the hover shadow and the hover
// border fades in over the rest.
struct YPCardFace {
    double radius = 0;
    QColor surface;
    std::optional<YPShadow> shadow;
    std::optional<YPStroke> border;
    // None: the face stays as at rest.
    std::optional<YPShadow> hoverShadow;
    std::optional<YPStroke> hoverBorder;
};

// Paints `face` on `rect` at `hover`, from 0 at rest to 1 under the pointer.
// The painter's pen and brush are left as they were.
void ypPaintCardFace(QPainter& painter, const QRectF& rect, const YPCardFace& face, double hover = 0);

// A symbol centred on a filled shape filling `rect`: a circle when
// `cornerRadius` is negative, else a rounded rectangle with continuous
// corners. The icons of rows, tiles and notes.
void ypPaintSymbolBadge(QPainter& painter, const QRectF& rect, const QString& symbol, double symbolSize,
    int symbolWeight, const QColor& symbolColor, const QColor& fill, double cornerRadius = -1);

// Wrapped text: the height `text` takes at `width`, and drawing it there.
// Lines are never cut: the caller gives the height that ypTextHeight asked
// for.
double ypTextHeight(const QString& text, const QFont& font, double width);
double ypTextWidth(const QString& text, const QFont& font);
void ypDrawText(QPainter& painter, const QRectF& rect, const QString& text, const QFont& font, const QColor& color,
    Qt::Alignment alignment);

} // namespace gorvan
