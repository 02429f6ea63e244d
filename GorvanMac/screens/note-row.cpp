/*
 * Paints a note row itself instead of using child widgets: a rounded fill, a symbol badge at the
 * top left and the wrapped text to its right. The height follows the width through heightForWidth,
 * which uses the same textWidth as painting, so the measured and the drawn text agree.
 */
#include "screens/note-row.h"

#include <algorithm>
#include <cmath>

#include <QPainter>

#include "brand/painting.h"

namespace gorvan {

namespace {

constexpr double narrowestText = 120;
constexpr int naturalWidth = 480;

} // namespace

MacNoteRow::MacNoteRow(QString text, MacNoteRowStyle style, QWidget* parent)
    : QWidget(parent)
    , m_text(std::move(text))
    , m_style(std::move(style))
{
    setAccessibleName(m_text);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

double MacNoteRow::textWidth(double width) const
{
    // The row's width minus both paddings, the badge and the gap, never less than 120. With the
    // default style at 480 points: 480 − 28 − 32 − 12 = 408.
    return std::max(narrowestText, width - 2 * m_style.padding - m_style.badgeSide - m_style.spacing);
}

QSize MacNoteRow::sizeHint() const
{
    return QSize(naturalWidth, heightForWidth(naturalWidth));
}

QSize MacNoteRow::minimumSizeHint() const
{
    // The width at which the text column reaches its 120-point floor. With the default style: 28 +
    // 32 + 12 + 120 = 192.
    const int width = static_cast<int>(std::ceil(2 * m_style.padding + m_style.badgeSide + m_style.spacing
        + narrowestText));
    return QSize(width, heightForWidth(width));
}

int MacNoteRow::heightForWidth(int width) const
{
    const double text = ypTextHeight(m_text, m_style.font, textWidth(width));
    // The taller of the text and the badge, plus top and bottom padding. For example, one 18-point
    // line next to a 32-point badge gives 32 + 28 = 60.
    return static_cast<int>(std::ceil(std::max(text, m_style.badgeSide) + 2 * m_style.padding));
}

void MacNoteRow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF area = rect();
    painter.fillPath(ypContinuousRoundedRect(area, m_style.radius), m_style.fill);

    // Badge and text stand at the top of the row.
    const QRectF badge(area.left() + m_style.padding, area.top() + m_style.padding, m_style.badgeSide,
        m_style.badgeSide);
    ypPaintSymbolBadge(painter, badge, m_style.symbol, m_style.symbolSize, m_style.symbolWeight, m_style.symbolColor,
        m_style.badgeColor);

    const double left = badge.right() + m_style.spacing;
    const double width = textWidth(area.width());
    ypDrawText(painter,
        QRectF(left, area.top() + m_style.padding, width, ypTextHeight(m_text, m_style.font, width)), m_text,
        m_style.font, m_style.textColor, Qt::AlignLeft | Qt::AlignTop);
}

} // namespace gorvan
