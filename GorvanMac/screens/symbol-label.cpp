/*
 * Measures and paints a symbol followed by wrapping text. symbolSize, symbolRoom and textWidth are
 * the shared measures: the symbol's size from the font, the room the symbol takes with its
 * spacing, and the text column left once padding and that room are taken off a width. sizeHint,
 * minimumSizeHint, heightForWidth and paintEvent all go through them, so the height a layout is
 * told and the lines that get painted come from the same column width.
 */
#include "screens/symbol-label.h"

#include <algorithm>
#include <cmath>

#include <QFontMetricsF>
#include <QPainter>

#include "brand/painting.h"
#include "brand/symbols.h"
#include "brand/step-page.h"

namespace gorvan {

namespace {

// A label on its own line never asks for more than a step page's column.
constexpr double widestNatural = GVStepPage::maxContentWidth;
// The text column is never measured narrower than this, and the minimum size hint is built on it.
constexpr double narrowestText = 80;

} // namespace

MacSymbolLabel::MacSymbolLabel(QString symbol, QString text, MacSymbolLabelStyle style, QWidget* parent)
    : QWidget(parent)
    , m_symbol(std::move(symbol))
    , m_text(std::move(text))
    , m_style(std::move(style))
{
    // The text doubles as the accessible name, since the symbol is painted rather than being a
    // widget of its own.
    setAccessibleName(m_text);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

double MacSymbolLabel::symbolSize() const
{
    // A font set in pixels has a positive pixelSize; otherwise the point size is used, so the
    // symbol matches the text however the font was given.
    return m_style.font.pixelSize() > 0 ? m_style.font.pixelSize() : m_style.font.pointSizeF();
}

double MacSymbolLabel::symbolRoom() const
{
    return ypSymbolExtent(symbolSize()) + m_style.spacing;
}

double MacSymbolLabel::textWidth(double width) const
{
    // For example, with paddingX 12 and a symbolRoom of 22, a width of 200 leaves 200 - 24 - 22 =
    // 154 for the text, while a width of 100 would leave 54 and is raised to 80.
    return std::max(narrowestText, width - 2 * m_style.paddingX - symbolRoom());
}

QSize MacSymbolLabel::sizeHint() const
{
    const double natural = 2 * m_style.paddingX + symbolRoom() + ypTextWidth(m_text, m_style.font);
    // The single-line width is capped, so a long text asks for the column width and then wraps to
    // it.
    const int width = static_cast<int>(std::ceil(std::min(natural, widestNatural)));
    return QSize(width, heightForWidth(width));
}

QSize MacSymbolLabel::minimumSizeHint() const
{
    const int width = static_cast<int>(std::ceil(2 * m_style.paddingX + symbolRoom() + narrowestText));
    return QSize(width, heightForWidth(width));
}

int MacSymbolLabel::heightForWidth(int width) const
{
    const double text = ypTextHeight(m_text, m_style.font, textWidth(width));
    // The symbol's extent is a floor for the height, so a short text still fits its symbol; the
    // vertical padding goes on top of whichever is taller.
    return static_cast<int>(std::ceil(std::max(text, ypSymbolExtent(symbolSize())) + 2 * m_style.paddingY));
}

void MacSymbolLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF area = rect();
    // With a fully transparent fill nothing is painted behind, and the label shows whatever lies
    // under it.
    if (m_style.fill.alpha() > 0)
        painter.fillPath(ypCapsule(area), m_style.fill);
    const double width = textWidth(area.width());
    const double height = ypTextHeight(m_text, m_style.font, width);
    // The text takes the width of its widest line, so symbol and text are
    // centred as one.
    const QRectF lines = QFontMetricsF(m_style.font)
                             .boundingRect(QRectF(0, 0, width, 1e6), Qt::TextWordWrap | Qt::AlignLeft, m_text);
    // The text's share is its widest wrapped line, rounded up, but never more than the column; a
    // text that wraps fills the whole column.
    const double used = symbolRoom() + std::min(width, std::ceil(lines.width()));
    // A leading label starts at the padding; otherwise the symbol and the used text width are
    // centred together on the label's middle.
    const double left = m_style.leading ? area.left() + m_style.paddingX : area.center().x() - used / 2;
    // The text block is centred vertically, and the symbol is placed on the middle of the first
    // line rather than of the whole block.
    const double top = area.center().y() - height / 2;
    const double firstLine = QFontMetricsF(m_style.font).height();
    ypPaintSymbol(painter, m_symbol, QPointF(left + ypSymbolExtent(symbolSize()) / 2, top + firstLine / 2),
        symbolSize(), m_style.font.weight(), m_style.color);
    ypDrawText(painter, QRectF(left + symbolRoom(), top, used - symbolRoom() + 1, height), m_text, m_style.font,
        m_style.color, Qt::AlignLeft | Qt::AlignTop);
}

} // namespace gorvan
