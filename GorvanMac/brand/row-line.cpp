/*
 * Lays out a row: a badge at the left padding, a text column of title and optional detail, and an
 * optional trailing item at the right, each centred vertically. The text width is the widest line
 * the text wants. It is capped by the room left after padding, badge, spacings, a minimum spacer
 * and the trailing item, and never drops below 20. Height and placement both measure the text at
 * that width, so they agree.
 */
#include "brand/row-line.h"

#include <algorithm>
#include <cmath>

#include "brand/painting.h"

namespace gorvan {

namespace {

struct Style {
    static constexpr double padding = 14;
    static constexpr double spacing = 14;
    static constexpr double minSpacer = 8;
    static constexpr double lineSpacing = 2;
    static constexpr double minTextWidth = 20;
    // What a row at its narrowest still leaves for the text.
    static constexpr double narrowTextWidth = 60;
};

} // namespace

double YPRowLine::textWidthFor(double rowWidth) const
{
    // For a 320-wide row with a 40 badge and no trailing item: 320 − 28 − 40 − 28 − 8 = 216.
    double room = rowWidth - 2 * Style::padding - badgeSide - 2 * Style::spacing - Style::minSpacer;
    if (trailing)
        room -= Style::spacing + trailing->width();
    double ideal = ypTextWidth(title, titleFont);
    if (detail)
        ideal = std::max(ideal, ypTextWidth(*detail, detailFont));
    // Text narrower than the room keeps its natural width, which leaves the rest as a spacer
    // before the trailing item.
    return std::max(Style::minTextWidth, std::min(ideal, room));
}

double YPRowLine::columnHeight(double textWidth) const
{
    double column = ypTextHeight(title, titleFont, textWidth);
    if (detail)
        column += Style::lineSpacing + ypTextHeight(*detail, detailFont, textWidth);
    return column;
}

int YPRowLine::minimumWidth() const
{
    // Mirrors the room formula in textWidthFor, with 60 left for the text.
    double width = 2 * Style::padding + badgeSide + 2 * Style::spacing + Style::minSpacer + Style::narrowTextWidth;
    if (trailing)
        width += Style::spacing + trailing->width();
    return static_cast<int>(width);
}

double YPRowLine::height(double rowWidth) const
{
    const double column = columnHeight(textWidthFor(rowWidth));
    // The tallest of badge, text column and trailing item, plus top and bottom padding, rounded
    // up.
    const double content = std::max({badgeSide, column, trailing ? trailing->height() : 0.0});
    return std::ceil(content + 2 * Style::padding);
}

YPRowLine::Geometry YPRowLine::place(const QRectF& row) const
{
    Geometry g;
    const double mid = row.center().y();
    const double textWidth = textWidthFor(row.width());
    const double titleHeight = ypTextHeight(title, titleFont, textWidth);
    g.badge = QRectF(row.left() + Style::padding, mid - badgeSide / 2, badgeSide, badgeSide);
    const double textLeft = g.badge.right() + Style::spacing;
    // The title and detail are centred as one column, with the title at its top.
    g.title = QRectF(textLeft, mid - columnHeight(textWidth) / 2, textWidth, titleHeight);
    if (detail)
        g.detail = QRectF(textLeft, g.title.bottom() + Style::lineSpacing, textWidth,
            ypTextHeight(*detail, detailFont, textWidth));
    if (trailing)
        g.trailing = QRectF(row.right() - Style::padding - trailing->width(), mid - trailing->height() / 2,
            trailing->width(), trailing->height());
    return g;
}

} // namespace gorvan
