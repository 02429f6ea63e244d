/*
 * Sets up a card widget whose vertical layout holds content 22 points in from each edge,
 * top-aligned, while a face layer beneath it paints the rounded surface and soft shadow, so the
 * widget's own bounds are exactly the card.
 */
#include "brand/card.h"

#include <QPainter>
#include <QVBoxLayout>

#include "brand/brand.h"
#include "brand/face-layer.h"
#include "brand/painting.h"
#include "brand/theme.h"

namespace gorvan {

namespace {

struct Style {
    static constexpr int padding = 22;
    static constexpr double radius = 22;
    static constexpr QColor surface = GVTheme::card;
    static YPShadow shadow() { return {ypOpacity(YPBrand::navy, 0.08), 16, 0, 8}; }
};

} // namespace

GVCard::GVCard(double spacing, QWidget* parent)
    : QWidget(parent)
    , m_layout(new QVBoxLayout(this))
{
    m_layout->setContentsMargins(Style::padding, Style::padding, Style::padding, Style::padding);
    // Spacing arrives as a double but layouts take whole points, so it is rounded: 14.5 becomes
    // 15.
    m_layout->setSpacing(static_cast<int>(std::lround(spacing)));
    m_layout->setAlignment(Qt::AlignTop);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // Its edges line up with what stands above and below it; only the
    // shadow reaches beyond them.
    new YPFaceLayer(this, Style::shadow().margins(), [](QPainter& painter, const QRectF& card) {
        const QPainterPath shape = ypContinuousRoundedRect(card, Style::radius);
        ypPaintShadow(painter, shape, QStringLiteral("rr:%1").arg(Style::radius), Style::shadow());
        painter.fillPath(shape, Style::surface);
    });
}

void GVCard::addWidget(QWidget* widget)
{
    m_layout->addWidget(widget);
}

QRectF GVCard::cardRect() const
{
    // The shadow lives on the face layer, so the card is the widget's full rectangle.
    return QRectF(rect());
}

} // namespace gorvan
