/*
 * Lays out and paints a banner card from one geometry function. layoutFor takes a width and
 * returns the icon, title, text and button rectangles and the height. heightForWidth, resizeEvent
 * and paintEvent all call it, so the placed button and the painted text agree. The close button is
 * the only child widget, and its click is forwarded as closeRequested; the card, badge and texts
 * are painted directly.
 */
#include "brand/banner.h"

#include <QPainter>

#include "brand/brand.h"
#include "brand/filled-button.h"
#include "brand/painting.h"

namespace gorvan {

namespace {

struct Style {
    static constexpr double padding = 14;
    static constexpr double spacing = 14;
    static constexpr double minSpacer = 8;
    static constexpr double iconSide = 38;
    static constexpr double symbolSize = 17;
    static constexpr int symbolWeight = YPBrand::bold;
    static QFont titleFont() { return YPBrand::font(16, YPBrand::heavy); }
    static QFont textFont() { return YPBrand::font(15, YPBrand::semibold); }
    static constexpr QColor textColor = YPBrand::ink;
    static constexpr double lineSpacing = 2;
    // The banner's colour, faint, with a fainter border of it.
    static YPCardFace face(const QColor& color)
    {
        return {.radius = 20, .surface = ypOpacity(color, 0.12), .border = YPStroke{color, 1, 0.25}};
    }
};

} // namespace

GVBanner::GVBanner(QString icon, QColor color, std::optional<QString> title, QString text, QString buttonTitle,
    QWidget* parent)
    : QWidget(parent)
    , m_icon(std::move(icon))
    , m_color(color)
    , m_title(std::move(title))
    , m_text(std::move(text))
    , m_button(new GVFilledButton(std::move(buttonTitle), GVFilledStyle{color, false, true}, this))
{
    m_button->setObjectName(QStringLiteral("gvBannerClose"));
    connect(m_button, &GVFilledButton::clicked, this, &GVBanner::closeRequested);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // Lets a layout ask for the height at a given width, since the text height depends on the
    // width.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    // Read as "Title: message" when a title is given.
    setAccessibleName(m_title ? *m_title + QStringLiteral(": ") + m_text : m_text);
}

GVBanner::Geometry GVBanner::layoutFor(double width) const
{
    Geometry g;
    const QSizeF button = m_button->sizeHint();
    // The width left for text after padding, icon, three spacings, the minimum spacer and the
    // button, never under 40. For example, a width of 520 with an 80-wide button gives 520 − 28 −
    // 38 − 42 − 8 − 80 = 324.
    const double textRoom = std::max(40.0, width - 2 * Style::padding - Style::iconSide - 3 * Style::spacing
            - Style::minSpacer - button.width());
    double textWidth = ypTextWidth(m_text, Style::textFont());
    if (m_title)
        textWidth = std::max(textWidth, ypTextWidth(*m_title, Style::titleFont()));
    // The column is as wide as its widest line, title or message, but no wider than the room.
    textWidth = std::min(textWidth, textRoom);
    const double titleHeight = m_title ? ypTextHeight(*m_title, Style::titleFont(), textWidth) : 0;
    const double textHeight = ypTextHeight(m_text, Style::textFont(), textWidth);
    const double column = titleHeight + (m_title ? Style::lineSpacing : 0) + textHeight;
    // The tallest of icon, text column and button, plus padding, rounded up to a whole pixel.
    const double content = std::max({Style::iconSide, column, button.height()});
    g.height = std::ceil(content + 2 * Style::padding);
    const double mid = g.height / 2;
    const double left = Style::padding;
    g.icon = QRectF(left, mid - Style::iconSide / 2, Style::iconSide, Style::iconSide);
    const double textLeft = g.icon.right() + Style::spacing;
    // The column is centred vertically. The title sits at its top and the message at its bottom.
    g.title = QRectF(textLeft, mid - column / 2, textWidth, titleHeight);
    g.text = QRectF(textLeft, mid - column / 2 + column - textHeight, textWidth, textHeight);
    // Right-aligned, one padding from the right edge, and centred vertically.
    g.button = QRectF(width - Style::padding - button.width(), mid - button.height() / 2, button.width(),
        button.height());
    return g;
}

QSize GVBanner::sizeHint() const
{
    const int width = 520;
    return QSize(width, heightForWidth(width));
}

QSize GVBanner::minimumSizeHint() const
{
    // The same sum as in layoutFor, with the text room at its floor of 40.
    const int width = static_cast<int>(2 * Style::padding + Style::iconSide + 3 * Style::spacing + Style::minSpacer
        + 40 + m_button->sizeHint().width());
    return QSize(width, heightForWidth(width));
}

int GVBanner::heightForWidth(int width) const
{
    return static_cast<int>(layoutFor(width).height);
}

void GVBanner::resizeEvent(QResizeEvent*)
{
    // Only the button needs placing; everything else is painted from a fresh layout in paintEvent.
    m_button->setGeometry(layoutFor(width()).button.toAlignedRect());
}

void GVBanner::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    ypPaintCardFace(painter, rect(), Style::face(m_color));

    const Geometry g = layoutFor(width());
    ypPaintSymbolBadge(painter, g.icon, m_icon, Style::symbolSize, Style::symbolWeight, Qt::white, m_color);
    if (m_title)
        ypDrawText(painter, g.title, *m_title, Style::titleFont(), Style::textColor, Qt::AlignLeft | Qt::AlignTop);
    ypDrawText(painter, g.text, m_text, Style::textFont(), Style::textColor, Qt::AlignLeft | Qt::AlignTop);
}

} // namespace gorvan
