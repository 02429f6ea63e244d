/*
 * Sizes and paints the speech bubble in two passes. A YPFaceLayer created in the constructor
 * paints the body outline, its tail and its shadow under the widget, and paintEvent paints only
 * the text on top. bubbleSize is the one measure that sizeHint, heightForWidth and bubbleRect all
 * come from, so the face and the text land in the same rectangle. The static paintBubble runs both
 * passes at once for callers that draw a bubble without the widget. Every bubble rectangle passed
 * around includes the tail room at its bottom, and bodyOf strips that room before the outline or
 * the text padding is applied.
 */
#include "brand/speech-bubble.h"

#include <QPainter>

#include "brand/brand.h"
#include "brand/face-layer.h"
#include "brand/painting.h"

namespace gorvan {

namespace {

struct Style {
    static QFont font() { return YPBrand::font(16, YPBrand::heavy); }
    static constexpr QColor textColor = YPBrand::ink;
    static constexpr double paddingX = 16;
    static constexpr double paddingY = 9;
    static constexpr double tailRoom = 8;
    static constexpr double radius = 18;
    static constexpr double tailHalfWidth = 9;
    static constexpr double tailDepth = 9;
    static YPShadow shadow() { return {ypOpacity(YPBrand::navy, 0.12), 10, 0, 5}; }
};

QRectF bodyOf(const QRectF& bubble)
{
    // The tail hangs in the bottom 8 points of the bubble rectangle, so the rounded body stops
    // above that strip and the tail points down into it.
    return bubble.adjusted(0, 0, 0, -Style::tailRoom);
}

void paintFace(QPainter& painter, const QRectF& bubble)
{
    const QPainterPath shape = YPSpeechBubble::bubbleShape(bodyOf(bubble));
    ypPaintShadow(painter, shape, QStringLiteral("bubble"), Style::shadow());
    painter.fillPath(shape, Qt::white);
}

void paintText(QPainter& painter, const QRectF& bubble, const QString& text)
{
    // The text is inset 16 points on each side and 9 at top and bottom, the same padding
    // bubbleSize added, so it wraps here at the width it was measured at.
    ypDrawText(painter, bodyOf(bubble).adjusted(Style::paddingX, Style::paddingY, -Style::paddingX, -Style::paddingY),
        text, Style::font(), Style::textColor, Qt::AlignHCenter | Qt::AlignTop);
}

} // namespace

YPSpeechBubble::YPSpeechBubble(QString text, QWidget* parent)
    : QWidget(parent)
    , m_text(std::move(text))
{
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Height for width lets layouts ask heightForWidth, because a narrower bubble wraps onto more
    // lines and grows taller.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setAccessibleName(m_text);
    // The layer is parented to the widget and gets the shadow margins. Its painter maps the area
    // it is given through bubbleRect, as paintEvent does with the widget rectangle, so the face
    // sits under the text.
    new YPFaceLayer(this, shadowMargins(),
        [this](QPainter& painter, const QRectF& area) { paintFace(painter, bubbleRect(area)); });
}

QPainterPath YPSpeechBubble::bubbleShape(const QRectF& rect)
{
    QPainterPath body = ypContinuousRoundedRect(rect, Style::radius);
    QPainterPath tail;
    const double mid = rect.center().x();
    // The tail's base starts 1 point above the body's bottom edge, so the union below leaves no
    // hairline seam between body and tail.
    tail.moveTo(mid - Style::tailHalfWidth, rect.bottom() - 1);
    tail.lineTo(mid, rect.bottom() + Style::tailDepth);
    tail.lineTo(mid + Style::tailHalfWidth, rect.bottom() - 1);
    tail.closeSubpath();
    // Uniting body and tail gives one outline, so the fill and the shadow treat them as a single
    // shape.
    return body.united(tail);
}

QSizeF YPSpeechBubble::bubbleSize(const QString& text, double maxWidth)
{
    const QFont font = Style::font();
    // At least 1 point of text room, even when maxWidth is under the 32 points of horizontal
    // padding, so the height is never measured at zero or a negative width.
    const double room = std::max(1.0, maxWidth - 2 * Style::paddingX);
    // The text keeps its one-line width when that fits, otherwise it takes the room and wraps. A
    // 500-point line with maxWidth 360 gets 328 points of text and a bubble 360 wide.
    const double textWidth = std::min(ypTextWidth(text, font), room);
    const double textHeight = ypTextHeight(text, font, textWidth);
    return QSizeF(textWidth + 2 * Style::paddingX, textHeight + 2 * Style::paddingY + Style::tailRoom);
}

void YPSpeechBubble::paintBubble(QPainter& painter, const QRectF& rect, const QString& text)
{
    paintFace(painter, rect);
    paintText(painter, rect, text);
}

QMargins YPSpeechBubble::shadowMargins()
{
    return Style::shadow().margins();
}

QSize YPSpeechBubble::sizeHint() const
{
    // The hint assumes at most 360 points of width; a short text gives a narrower hint.
    const QSizeF size = bubbleSize(m_text, 360);
    return QSize(static_cast<int>(std::ceil(size.width())), static_cast<int>(std::ceil(size.height())));
}

int YPSpeechBubble::heightForWidth(int width) const
{
    return static_cast<int>(std::ceil(bubbleSize(m_text, width).height()));
}

QRectF YPSpeechBubble::bubbleRect(const QRectF& area) const
{
    const QSizeF size = bubbleSize(m_text, area.width());
    // The bubble is centred across the area and pinned to its top; any spare height stays below
    // the tail.
    return QRectF(area.center().x() - size.width() / 2, area.top(), size.width(), size.height());
}

void YPSpeechBubble::paintEvent(QPaintEvent*)
{
    // The body, its tail and its shadow are the layer's.
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    paintText(painter, bubbleRect(QRectF(rect())), m_text);
}

} // namespace gorvan
