/*
 * Paints the two-part wordmark as two strings in one heavy font, set back to back. The first
 * string is in a colour the caller chooses and the second is in teal, and both sit over a blurred
 * shadow cast by the glyph outlines. The size hint and the painting measure the same strings. Both
 * reserve the shadow's margins around the text so the blur is not clipped.
 */
#include "brand/logo.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include "brand/painting.h"

namespace gorvan {

struct YPLogo::Style {
    static constexpr const char* greeting = "Yo";
    static constexpr const char* name = "Pimo";
    // The shadow's numbers are multiples of the letter size, so the wordmark keeps the same
    // proportions at every size.
    static YPShadow shadow(double size) { return {ypOpacity(YPBrand::navy, 0.15), 0.12 * size, 0, 0.06 * size}; }
};

YPLogo::YPLogo(double size, QColor yoColor, QWidget* parent)
    : QWidget(parent)
    , m_size(size)
    , m_yoColor(yoColor)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(QStringLiteral("YoPimo"));
}

QSize YPLogo::sizeHint() const
{
    const QFont font = YPBrand::font(m_size, YPBrand::black);
    const QFontMetricsF metrics(font);
    // Adds the shadow's reach on each side to the text's own size.
    const QMargins m = Style::shadow(m_size).margins();
    const double width = metrics.horizontalAdvance(QString::fromLatin1(Style::greeting))
        + metrics.horizontalAdvance(QString::fromLatin1(Style::name));
    return QSize(static_cast<int>(std::ceil(width)) + m.left() + m.right(),
        static_cast<int>(std::ceil(metrics.height())) + m.top() + m.bottom());
}

void YPLogo::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QFont font = YPBrand::font(m_size, YPBrand::black);
    const QFontMetricsF metrics(font);
    const QString greeting = QString::fromLatin1(Style::greeting);
    const QString name = QString::fromLatin1(Style::name);
    const double greetingWidth = metrics.horizontalAdvance(greeting);
    const double width = greetingWidth + metrics.horizontalAdvance(name);
    const QMargins m = Style::shadow(m_size).margins();
    const QRectF inner = QRectF(rect()).adjusted(m.left(), m.top(), -m.right(), -m.bottom());
    // Places the baseline so that the line box, not the glyphs, is centred vertically in the inner
    // rect.
    const QPointF origin(inner.center().x() - width / 2,
        inner.center().y() - metrics.height() / 2 + metrics.ascent());

    QPainterPath glyphs;
    glyphs.addText(origin, font, greeting);
    glyphs.addText(origin + QPointF(greetingWidth, 0), font, name);
    // The cached shadow image is looked up by size and origin, so a wordmark at another size or
    // position gets its own image.
    const QString key = QStringLiteral("logo:%1:%2:%3").arg(m_size).arg(origin.x()).arg(origin.y());
    ypPaintShadow(painter, glyphs, key, Style::shadow(m_size));

    // The text is drawn after the shadow so the letters sit on top of it.
    painter.setFont(font);
    painter.setPen(m_yoColor);
    painter.drawText(origin, greeting);
    painter.setPen(YPBrand::teal);
    painter.drawText(origin + QPointF(greetingWidth, 0), name);
}

} // namespace gorvan
