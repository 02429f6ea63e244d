/*
 * Drawing helpers for the kit: rounded rectangles with continuous corners, drop shadows, card
 * faces, symbol badges, colour arithmetic, and text measuring and drawing. A shadow is built by
 * filling the shape into an alpha mask at the painter's device pixel ratio. The mask is blurred
 * with repeated box blurs and tinted. The result is cached in QPixmapCache under a key made from
 * the caller's shape key, the shape's size, colour, radius and ratio.
 */
#include "brand/painting.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <QFontMetricsF>
#include <QImage>
#include <QPaintEngine>
#include <QPainter>
#include <QPixmap>
#include <QPixmapCache>

#include "brand/symbols.h"

namespace gorvan {

namespace {

// Proportions of a continuous corner of radius 1: how far along each edge the
// curve begins, and its control points (three cubic pieces per corner).
constexpr double kStart = 1.52866483;
constexpr double kC1 = 1.08849323;
constexpr double kC2 = 0.86840689;
constexpr double kP1x = 0.66993427;
constexpr double kP1y = 0.06549600;
constexpr double kP2x = 0.63149399;
constexpr double kP2y = 0.07491100;
constexpr double kC3x = 0.37282392;
constexpr double kC3y = 0.16905899;

// One corner, drawn in a frame where the corner point is `c` and `ux`, `uy`
// point from the corner along the two edges (the path arrives along `ux`'s
// edge and leaves along `uy`'s).
void addCorner(QPainterPath& path, QPointF c, QPointF ux, QPointF uy, double r)
{
    // Maps edge-frame coordinates to the plane: a runs along ux and b along uy, both in units of
    // the radius.
    auto at = [&](double a, double b) { return c + ux * (a * r) + uy * (b * r); };
    path.cubicTo(at(kC1, 0), at(kC2, 0), at(kP1x, kP1y));
    path.lineTo(at(kP2x, kP2y));
    // The middle piece swaps its control coordinates, so each corner is mirror-symmetric about its
    // diagonal.
    path.cubicTo(at(kC3x, kC3y), at(kC3y, kC3x), at(kP2y, kP2x));
    path.lineTo(at(kP1y, kP1x));
    path.cubicTo(at(0, kC2), at(0, kC1), at(0, kStart));
}

// Three box blurs approximate a Gaussian of deviation sigma.
void boxBlurAlpha(QImage& image, double sigma)
{
    const int w = image.width();
    const int h = image.height();
    const int passes = 3;
    // Box size that lets three passes match sigma: sigma 4 gives sqrt(65) ≈ 8.06 and a radius of
    // 4, which is a 9-pixel window.
    const double ideal = std::sqrt(12.0 * sigma * sigma / passes + 1);
    const int radius = std::max(1, static_cast<int>(std::lround((ideal - 1) / 2)));
    std::vector<int> line(std::max(w, h));
    auto blurLine = [&](uchar* base, int count, int stride) {
        // Copies the line first, because the loop below overwrites pixels it still has to read.
        for (int i = 0; i < count; ++i)
            line[i] = base[i * stride];
        int sum = 0;
        const int window = 2 * radius + 1;
        // Pixels beyond the edge count as transparent, so blurred edges fade out instead of
        // repeating the border.
        for (int i = -radius; i <= radius; ++i)
            sum += (i >= 0 && i < count) ? line[i] : 0;
        for (int i = 0; i < count; ++i) {
            // Sliding sum: writes the mean of the current window, then drops the pixel leaving the
            // window and adds the one entering it.
            base[i * stride] = static_cast<uchar>(sum / window);
            const int out = i - radius;
            const int in = i + radius + 1;
            sum -= (out >= 0) ? line[out] : 0;
            sum += (in < count) ? line[in] : 0;
        }
    };
    for (int pass = 0; pass < passes; ++pass) {
        for (int y = 0; y < h; ++y)
            blurLine(image.scanLine(y), w, 1);
        for (int x = 0; x < w; ++x)
            blurLine(image.bits() + x, h, static_cast<int>(image.bytesPerLine()));
    }
}

} // namespace

QPainterPath ypContinuousRoundedRect(const QRectF& rect, double radius)
{
    QPainterPath path;
    const double shortest = std::min(rect.width(), rect.height());
    // An empty rectangle or a non-positive radius gives a plain rectangle.
    if (radius <= 0 || shortest <= 0) {
        path.addRect(rect);
        return path;
    }
    // Each corner reaches kStart radii along its edges. When two corners would overlap on the
    // shorter side, the shape falls back to an ordinary rounded rect with its radius capped at
    // half that side.
    if (radius * kStart > shortest / 2) {
        const double r = std::min(radius, shortest / 2);
        path.addRoundedRect(rect, r, r);
        return path;
    }
    const double r = radius;
    const QPointF right(1, 0), left(-1, 0), down(0, 1), up(0, -1);
    path.moveTo(rect.left() + kStart * r, rect.top());
    path.lineTo(rect.right() - kStart * r, rect.top());
    addCorner(path, rect.topRight(), left, down, r);
    path.lineTo(rect.right(), rect.bottom() - kStart * r);
    addCorner(path, rect.bottomRight(), up, left, r);
    path.lineTo(rect.left() + kStart * r, rect.bottom());
    addCorner(path, rect.bottomLeft(), right, up, r);
    path.lineTo(rect.left(), rect.top() + kStart * r);
    addCorner(path, rect.topLeft(), down, right, r);
    path.closeSubpath();
    return path;
}

QPainterPath ypCapsule(const QRectF& rect)
{
    QPainterPath path;
    const double r = std::min(rect.width(), rect.height()) / 2;
    path.addRoundedRect(rect, r, r);
    return path;
}

QColor ypOpacity(QColor color, double opacity)
{
    // Multiplies the existing alpha, so a half-transparent colour at 0.5 ends at a quarter.
    color.setAlphaF(static_cast<float>(std::clamp(color.alphaF() * opacity, 0.0, 1.0)));
    return color;
}

QColor ypBrightness(const QColor& color, double amount)
{
    // Adds the same amount to each colour channel, clamped to [0, 1]; alpha is kept.
    auto move = [amount](float c) { return static_cast<float>(std::clamp(c + amount, 0.0, 1.0)); };
    return QColor::fromRgbF(move(color.redF()), move(color.greenF()), move(color.blueF()), color.alphaF());
}

QColor ypMix(const QColor& a, const QColor& b, double t)
{
    // Linear in every channel including alpha: t = 0 gives a and t = 1 gives b.
    auto mix = [t](float x, float y) { return static_cast<float>(x + (y - x) * t); };
    return QColor::fromRgbF(mix(a.redF(), b.redF()), mix(a.greenF(), b.greenF()), mix(a.blueF(), b.blueF()),
        mix(a.alphaF(), b.alphaF()));
}

QMargins YPShadow::margins() const
{
    // The blur's deviation is half its radius; past one and a half deviations
    // the edge of a faint shadow no longer shows.
    const double reach = std::ceil(0.75 * radius);
    // The offset shifts where room is needed: radius 8 with offset (0, 4) gives a reach of 6 and
    // margins of left 6, top 2, right 6 and bottom 10.
    return QMargins(static_cast<int>(std::max(0.0, reach - x)), static_cast<int>(std::max(0.0, reach - y)),
        static_cast<int>(std::max(0.0, reach + x)), static_cast<int>(std::max(0.0, reach + y)));
}

double ypDevicePixelRatio(const QPainter& painter)
{
    // The engine draws on the redirection's target: the backing store, or the
    // picture a widget is rendered into.
    const QPaintEngine* engine = painter.paintEngine();
    // Falls back to the painter's own device, then to 1 when there is none.
    const QPaintDevice* target = engine && engine->paintDevice() ? engine->paintDevice() : painter.device();
    return target ? target->devicePixelRatioF() : 1.0;
}

void ypPaintShadow(QPainter& painter, const QPainterPath& shape, const QString& shapeKey, const YPShadow& shadow)
{
    if (shadow.color.alpha() == 0 || shape.isEmpty())
        return;
    const QRectF bounds = shape.boundingRect();
    const double dpr = ypDevicePixelRatio(painter);
    const double sigma = std::max(shadow.radius / 2, 0.0);
    // Room around the shape for the blur to spread: three deviations plus one.
    const int pad = static_cast<int>(std::ceil(3 * sigma)) + 1;
    // The key holds no position, so shapes with the same shape key and size share one image
    // wherever they are drawn.
    const QString key = QStringLiteral("ypshadow:%1:%2x%3:%4:%5:%6")
                            .arg(shapeKey)
                            .arg(bounds.width(), 0, 'f', 1)
                            .arg(bounds.height(), 0, 'f', 1)
                            .arg(shadow.color.rgba(), 0, 16)
                            .arg(shadow.radius)
                            .arg(dpr);
    QPixmap pixmap;
    if (!QPixmapCache::find(key, &pixmap)) {
        const QSize size(static_cast<int>(std::ceil((bounds.width() + 2 * pad) * dpr)),
            static_cast<int>(std::ceil((bounds.height() + 2 * pad) * dpr)));
        QImage mask(size, QImage::Format_Alpha8);
        mask.fill(0);
        {
            QPainter p(&mask);
            p.setRenderHint(QPainter::Antialiasing);
            // The mask is drawn at device resolution, and the translation puts the shape's bounds
            // pad points in from the corner.
            p.scale(dpr, dpr);
            p.translate(pad - bounds.left(), pad - bounds.top());
            p.fillPath(shape, QColor(0, 0, 0, 255));
        }
        if (sigma > 0)
            boxBlurAlpha(mask, sigma * dpr);
        QImage colored(size, QImage::Format_ARGB32_Premultiplied);
        colored.fill(Qt::transparent);
        {
            QPainter p(&colored);
            p.drawImage(0, 0, mask);
            // SourceIn keeps the mask's alpha and replaces its colour with the shadow colour.
            p.setCompositionMode(QPainter::CompositionMode_SourceIn);
            p.fillRect(colored.rect(), shadow.color);
        }
        pixmap = QPixmap::fromImage(colored);
        // With the ratio set, the pixmap draws at the shape's logical size.
        pixmap.setDevicePixelRatio(dpr);
        QPixmapCache::insert(key, pixmap);
    }
    painter.drawPixmap(QPointF(bounds.left() - pad + shadow.x, bounds.top() - pad + shadow.y), pixmap);
}

namespace {

void paintInnerBorder(QPainter& painter, const QRectF& rect, double radius, const YPStroke& stroke, double strength)
{
    // Insetting by half the pen width keeps the whole stroke inside the face; the radius shrinks
    // by the same amount so the curves stay concentric.
    const double inset = stroke.width / 2;
    painter.setPen(QPen(ypOpacity(stroke.color, stroke.opacity * strength), stroke.width));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(ypContinuousRoundedRect(rect.adjusted(inset, inset, -inset, -inset), radius - inset));
}

} // namespace

void ypPaintCardFace(QPainter& painter, const QRectF& rect, const YPCardFace& face, double hover)
{
    const QPainterPath shape = ypContinuousRoundedRect(rect, face.radius);
    const QString key = QStringLiteral("rr:%1").arg(face.radius);
    const double h = std::clamp(hover, 0.0, 1.0);
    const double base = painter.opacity();
    // The resting shadow fades out as the hover shadow fades in.
    if (face.shadow && (h < 1 || !face.hoverShadow)) {
        painter.setOpacity(base * (face.hoverShadow ? 1 - h : 1));
        ypPaintShadow(painter, shape, key, *face.shadow);
    }
    if (face.hoverShadow && h > 0) {
        painter.setOpacity(base * h);
        ypPaintShadow(painter, shape, key, *face.hoverShadow);
    }
    // Restores the caller's opacity before the fill, so fading the shadows does not affect the
    // face.
    painter.setOpacity(base);
    painter.fillPath(shape, face.surface);

    painter.save();
    if (face.border)
        paintInnerBorder(painter, rect, face.radius, *face.border, 1);
    if (face.hoverBorder && h > 0)
        paintInnerBorder(painter, rect, face.radius, *face.hoverBorder, h);
    painter.restore();
}

void ypPaintSymbolBadge(QPainter& painter, const QRectF& rect, const QString& symbol, double symbolSize,
    int symbolWeight, const QColor& symbolColor, const QColor& fill, double cornerRadius)
{
    QPainterPath shape;
    // A negative corner radius asks for an ellipse.
    if (cornerRadius < 0)
        shape.addEllipse(rect);
    else
        shape = ypContinuousRoundedRect(rect, cornerRadius);
    painter.fillPath(shape, fill);
    ypPaintSymbol(painter, symbol, rect.center(), symbolSize, symbolWeight, symbolColor);
}

double ypTextHeight(const QString& text, const QFont& font, double width)
{
    const QFontMetricsF metrics(font);
    // A very tall box lets wrapping at the given width decide the height; the width is at least 1.
    const QRectF box = metrics.boundingRect(QRectF(0, 0, std::max(width, 1.0), 1e6), Qt::TextWordWrap, text);
    // Never less than one line, rounded up to whole points.
    return std::ceil(std::max(box.height(), metrics.height()));
}

double ypTextWidth(const QString& text, const QFont& font)
{
    const QFontMetricsF metrics(font);
    // No wrap flag is passed, so this is the width of the unwrapped text.
    return std::ceil(metrics.boundingRect(QRectF(0, 0, 1e6, 1e6), 0, text).width());
}

void ypDrawText(QPainter& painter, const QRectF& rect, const QString& text, const QFont& font, const QColor& color,
    Qt::Alignment alignment)
{
    painter.save();
    painter.setFont(font);
    painter.setPen(color);
    // Always word-wraps within rect; save and restore keep the font and pen from leaking to the
    // caller.
    painter.drawText(rect, static_cast<int>(alignment) | Qt::TextWordWrap, text);
    painter.restore();
}

} // namespace gorvan
