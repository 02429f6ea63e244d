/*
 * A button drawn as a card, whose geometry all comes from layoutFor: from the width it stacks the
 * mascot box, title and text down from the top padding and pins the pill to the bottom padding.
 * heightForWidth, sizeHint, pillRect, resizeEvent and paintEvent each recompute that layout rather
 * than store it. Painting is split in two: paintFace, handed to the face layer, paints the face
 * with its shadow and hover border, and paintEvent paints the box, texts and pill over it. The
 * hover and press styles call back to rescale the mascot and repaint both painters, which apply
 * the same press style and disabled dimming so they stay aligned.
 */
#include "screens/role-card.h"

#include <algorithm>
#include <cmath>

#include <QPainter>

#include "brand/brand.h"
#include "brand/face-layer.h"
#include "brand/motion.h"
#include "brand/painting.h"
#include "brand/pimo-view.h"
#include "brand/press-style.h"
#include "brand/symbols.h"
#include "brand/theme.h"

namespace gorvan {

namespace {

// Padding and spacing drive layoutFor; radius shapes both the painted face and the area hitButton
// accepts.
struct Style {
    static constexpr double padding = 18;
    static constexpr double spacing = 10;
    static constexpr double radius = 28;
    static YPShadow hoverShadow() { return {ypOpacity(YPBrand::navy, 0.16), 22, 0, 12}; }
    // Under the pointer a border of the card's colour appears.
    static YPCardFace face(const QColor& color)
    {
        // Only the hover border takes the card's colour; radius, surface and both shadows are the
        // same for every card.
        return {.radius = radius,
            .surface = GVTheme::card,
            .shadow = YPShadow{ypOpacity(YPBrand::navy, 0.08), 14, 0, 6},
            .hoverShadow = hoverShadow(),
            .hoverBorder = YPStroke{color, 2.5, 0.7}};
    }
    static constexpr YPSpring hoverChange = YPBrand::spring;

    // The mascot box.
    static constexpr double boxHeight = 140;
    // The box is filled with the card's colour at 13% opacity; mascotTop is used by resizeEvent,
    // hoverScale by followHover and the constructor.
    static constexpr double boxRadius = 20;
    static constexpr double boxOpacity = 0.13;
    static constexpr double mascotHeight = 118;
    static constexpr double mascotTop = 10;
    static constexpr double hoverScale = 1.05;

    static QFont titleFont() { return YPBrand::font(23, YPBrand::black); }
    static constexpr QColor titleColor = YPBrand::navy;
    static QFont textFont() { return YPBrand::font(15, YPBrand::semibold); }
    static constexpr QColor textColor = YPBrand::slate;

    // The "Dalej" pill.
    static constexpr const char* pillTitle = "Dalej";
    static constexpr const char* pillSymbol = "arrow.right";
    static QFont pillFont() { return YPBrand::font(17, YPBrand::heavy); }
    static constexpr int pillSymbolWeight = YPBrand::heavy;
    static constexpr double pillSpacing = 6;
    // The pill is as wide as its title, one pillSpacing, the symbol and pillPaddingX on both
    // sides, and as tall as the taller of line and symbol plus pillPaddingY above and below;
    // layoutFor and paintEvent both derive it from these.
    static constexpr double pillPaddingX = 18;
    static constexpr double pillPaddingY = 9;
    static constexpr QColor pillText = QColor(255, 255, 255);
};

} // namespace

// The helpers get callbacks into this card: a hover change runs followHover, a press change
// repaintAll, and the face layer paints through paintFace.
MacRoleCard::MacRoleCard(PimoPose pose, QString title, QString text, QColor color, QWidget* parent)
    : QAbstractButton(parent)
    , m_pose(pose)
    , m_title(std::move(title))
    , m_text(std::move(text))
    , m_color(color)
    , m_mascot(new PimoView(pose, Style::mascotHeight, std::nullopt, this))
    , m_hover(new YPHoverStyle(this, Style::hoverChange, [this] { followHover(); }))
    , m_press(new YPPressStyle(this, [this] { repaintAll(); }))
    , m_face(new YPFaceLayer(this, Style::hoverShadow().margins(),
          [this](QPainter& painter, const QRectF& card) { paintFace(painter, card); }))
{
    setObjectName(QStringLiteral("macRoleCard"));
    setText(m_title);
    setAccessibleName(m_title);
    setAccessibleDescription(m_text);
    setCursor(Qt::PointingHandCursor);
    // Reached by Tab only, so a click does not move focus to the card.
    setFocusPolicy(Qt::TabFocus);
    setAttribute(Qt::WA_Hover);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // The height depends on the width, since title and text wrap, so layouts must ask
    // heightForWidth.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    // The mascot is part of the card's picture: presses and the pointer go
    // to the card.
    m_mascot->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Told ahead of the largest scale followHover sets, 1.05 at full hover.
    m_mascot->reserveDisplayScale(Style::hoverScale);
}

bool MacRoleCard::isHovered() const
{
    return m_hover->isHovered();
}

double MacRoleCard::hoverProgress() const
{
    return m_hover->progress();
}

QRectF MacRoleCard::cardRect() const
{
    return QRectF(rect());
}

// The face is painted on a separate layer, so a hover or press change must update it as well as
// the card's own painting.
void MacRoleCard::repaintAll()
{
    update();
    m_face->update();
}

MacRoleCard::Geometry MacRoleCard::layoutFor(double cardWidth, double cardHeight) const
{
    Geometry g;
    // The content width is the card width less padding on both sides, never under 40: at width 340
    // it is 304; at width 50 it is 40 and reaches past the card's right edge.
    const double inner = std::max(40.0, cardWidth - 2 * Style::padding);
    double y = Style::padding;
    g.box = QRectF(Style::padding, y, inner, Style::boxHeight);
    y = g.box.bottom() + Style::spacing;
    // Title and text heights come from wrapping at the inner width, which is why the card's height
    // follows its width.
    const double titleHeight = ypTextHeight(m_title, Style::titleFont(), inner);
    g.title = QRectF(Style::padding, y, inner, titleHeight);
    y = g.title.bottom() + Style::spacing;
    const double textHeight = ypTextHeight(m_text, Style::textFont(), inner);
    g.text = QRectF(Style::padding, y, inner, textHeight);
    y = g.text.bottom() + Style::spacing;

    const QString title = QString::fromUtf8(Style::pillTitle);
    const QFont font = Style::pillFont();
    const double symbol = ypSymbolExtent(font.pixelSize());
    const double lineHeight = QFontMetricsF(font).height();
    const QSizeF pill(ypTextWidth(title, font) + Style::pillSpacing + symbol + 2 * Style::pillPaddingX,
        std::max(lineHeight, symbol) + 2 * Style::pillPaddingY);
    // The spacer between the text and the pill takes what the minimum
    // height, or the height of a taller card beside it, leaves over.
    const double natural = y + pill.height() + Style::padding;
    // With cardHeight 0, as from heightForWidth and resizeEvent, the card is at least 330 tall;
    // the real height passed by paintEvent and pillRect only widens the gap above the pill, never
    // the content.
    g.height = std::max({static_cast<double>(minimumCardHeight), natural, cardHeight});
    // The pill sits one padding above the bottom edge, whatever the content's natural height.
    g.pill = QRectF(Style::padding, g.height - Style::padding - pill.height(), pill.width(), pill.height());
    return g;
}

// Preferred width 340; the height is what the layout needs at that width.
QSize MacRoleCard::sizeHint() const
{
    const int width = 340;
    return QSize(width, heightForWidth(width));
}

QSize MacRoleCard::minimumSizeHint() const
{
    const int width = 220;
    return QSize(width, heightForWidth(width));
}

// Rounded up so the widget is never shorter than its layout.
int MacRoleCard::heightForWidth(int width) const
{
    return static_cast<int>(std::ceil(layoutFor(width).height));
}

// Uses the card's real height, so it matches where paintEvent draws the pill.
QRectF MacRoleCard::pillRect() const
{
    const QRectF card = cardRect();
    return layoutFor(card.width(), card.height()).pill.translated(card.topLeft());
}

// A click in a corner outside the rounded shape does not press the button.
bool MacRoleCard::hitButton(const QPoint& pos) const
{
    return ypContinuousRoundedRect(cardRect(), Style::radius).contains(pos);
}

void MacRoleCard::followHover()
{
    const double h = m_hover->progress();
    // The scale grows linearly with hover progress: at 0.5 it is 1 + 0.05 × 0.5 = 1.025.
    m_mascot->setDisplayScale(1 + (Style::hoverScale - 1) * h);
    repaintAll();
}

void MacRoleCard::resizeEvent(QResizeEvent*)
{
    // The mascot stands in its box, its head 10 points below the box's top;
    // the room the view keeps above it for growing reaches into the card's
    // padding.
    const QRectF card = cardRect();
    // Only the width matters here, so the box stays put whatever height the row gives the card.
    const QRectF box = layoutFor(card.width()).box.translated(card.topLeft());
    const int width = static_cast<int>(box.width());
    m_mascot->resize(width, m_mascot->heightForWidth(width));
    const double above = m_mascot->mascotRect().top();
    // With the card at the origin the box top is 18, so the view moves to 18 + 10 − above, which
    // puts the mascot's own top 10 below the box's top.
    m_mascot->move(static_cast<int>(box.left()), static_cast<int>(std::lround(box.top() + Style::mascotTop - above)));
}

// Runs on the face layer's painter; it dims and applies the press style just as paintEvent does,
// so face and content move together.
void MacRoleCard::paintFace(QPainter& painter, const QRectF& card)
{
    if (!isEnabled())
        painter.setOpacity(0.5);
    m_press->apply(painter, card);
    ypPaintCardFace(painter, card, Style::face(m_color), m_hover->amount());
}

void MacRoleCard::paintEvent(QPaintEvent*)
{
    // The face and its shadow are the layer's.
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled())
        painter.setOpacity(0.5);
    const QRectF card = cardRect();
    // Applied before anything is drawn, so every part below takes the same press look as the face.
    m_press->apply(painter, card);

    // The real height, so the pill lands at the bottom even when the row stretches the card.
    const Geometry g = layoutFor(card.width(), card.height());
    const QPointF origin = card.topLeft();
    painter.fillPath(ypContinuousRoundedRect(g.box.translated(origin), Style::boxRadius),
        ypOpacity(m_color, Style::boxOpacity));
    ypDrawText(painter, g.title.translated(origin), m_title, Style::titleFont(), Style::titleColor,
        Qt::AlignLeft | Qt::AlignTop);
    ypDrawText(painter, g.text.translated(origin), m_text, Style::textFont(), Style::textColor,
        Qt::AlignLeft | Qt::AlignTop);

    const QRectF pill = g.pill.translated(origin);
    painter.fillPath(ypCapsule(pill), m_color);
    const QString pillTitle = QString::fromUtf8(Style::pillTitle);
    const QFont font = Style::pillFont();
    const double titleWidth = ypTextWidth(pillTitle, font);
    const double symbol = ypSymbolExtent(font.pixelSize());
    // The title starts after the left padding; the symbol is centred one spacing past the title's
    // end, and the width from layoutFor leaves the other padding after it.
    const QRectF titleRect(pill.left() + Style::pillPaddingX, pill.top(), titleWidth, pill.height());
    ypDrawText(painter, titleRect, pillTitle, font, Style::pillText, Qt::AlignLeft | Qt::AlignVCenter);
    ypPaintSymbol(painter, QString::fromLatin1(Style::pillSymbol),
        QPointF(titleRect.right() + Style::pillSpacing + symbol / 2, pill.center().y()), font.pixelSize(),
        Style::pillSymbolWeight, Style::pillText);
}

} // namespace gorvan
