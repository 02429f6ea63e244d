/*
 * Implements a filled button drawn as a darker base slab with a coloured face above it that sinks
 * when pressed. GVFilledLabel::forStyle turns a GVFilledStyle into colours, radius, type size,
 * padding and drop distances, and the sizing and painting methods recompute it from m_style as
 * they need it. Pressing and releasing spring m_press between 0 and the press drop. paintEvent
 * draws through paintButton, going through an offscreen image when the button is disabled, then
 * adds a keyboard focus ring. Busy and outside enable state combine in applyEnabled, and
 * full-width buttons report a height for their width so a wrapped title fits.
 */
#include "brand/filled-button.h"

#include <QEvent>
#include <QFocusEvent>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QResizeEvent>

#include "brand/activity-indicator.h"
#include "brand/brand.h"
#include "brand/painting.h"
#include "brand/symbols.h"

namespace gorvan {

namespace {

struct Style {
    static constexpr double compactRadius = 10;
    static constexpr double radius = 20;
    static constexpr double compactFont = 14;
    static constexpr double font = 19;
    static constexpr int weight = YPBrand::heavy;
    static constexpr double baseBrightness = -0.18;
    static constexpr double baseDrop = 4;
    static constexpr double pressDrop = 3;
    static constexpr double disabledOpacity = 0.5;
    static constexpr double labelSpacing = 8;
};

} // namespace

GVFilledLabel GVFilledLabel::forStyle(const GVFilledStyle& style)
{
    GVFilledLabel label;
    // Teal fills use the darker teal; amber and green take ink text, and every other colour takes
    // white text.
    label.fill = style.color == YPBrand::teal ? YPBrand::darkTeal : style.color;
    label.text = (style.color == YPBrand::amber || style.color == YPBrand::green) ? YPBrand::ink : QColor(Qt::white);
    // The base is the fill with its brightness shifted by -0.18, so it reads as the face's darker
    // underside.
    label.base = ypBrightness(label.fill, Style::baseBrightness);
    label.radius = style.compact ? Style::compactRadius : Style::radius;
    label.fontSize = style.compact ? Style::compactFont : Style::font;
    label.paddingX = style.compact ? 12 : 22;
    label.paddingY = style.compact ? 4 : 14;
    // Compact buttons are flat: there is no base below the face and no press movement.
    label.baseDrop = style.compact ? 0 : Style::baseDrop;
    label.pressDrop = style.compact ? 0 : Style::pressDrop;
    return label;
}

GVFilledButton::GVFilledButton(QString title, GVFilledStyle style, QWidget* parent)
    : QAbstractButton(parent)
    , m_style(style)
    , m_press(new YPAnimatedValue(this, 0, [this] { update(); }))
    , m_spinner(new YPActivityIndicator(this))
{
    setObjectName(QStringLiteral("gvFilledButton"));
    setText(title);
    setAccessibleName(title);
    setCursor(Qt::PointingHandCursor);
    // Keyboard focus only: a click leaves no ring behind.
    setFocusPolicy(Qt::TabFocus);
    setFilledStyle(style);
    connect(this, &QAbstractButton::pressed, this, &GVFilledButton::followPress);
    connect(this, &QAbstractButton::released, this, &GVFilledButton::followPress);
}

void GVFilledButton::setFilledStyle(const GVFilledStyle& style)
{
    m_style = style;
    QSizePolicy policy(style.fullWidth ? QSizePolicy::Expanding : QSizePolicy::Fixed, QSizePolicy::Fixed);
    // A full-width title wraps onto more lines when the width given is too
    // narrow for it; the button grows with it.
    policy.setHeightForWidth(style.fullWidth);
    setSizePolicy(policy);
    updateGeometry();
    update();
}

void GVFilledButton::setIcon(std::optional<QString> symbol)
{
    m_symbol = std::move(symbol);
    updateGeometry();
    update();
}

void GVFilledButton::setBusy(bool busy)
{
    if (busy == m_busy)
        return;
    m_busy = busy;
    // A busy button shows the spinner beside its title, so its width changes too.
    m_spinner->setRunning(busy);
    applyEnabled();
    updateGeometry();
    update();
}

void GVFilledButton::setActionEnabled(bool enabled)
{
    m_enabledFromOutside = enabled;
    applyEnabled();
}

void GVFilledButton::applyEnabled()
{
    // The button is enabled only when the caller allows it and it is not busy; clearing busy
    // restores whatever the caller last set.
    setEnabled(m_enabledFromOutside && !m_busy);
}

void GVFilledButton::followPress()
{
    const auto label = GVFilledLabel::forStyle(m_style);
    // Pressing sinks the face by the press drop, 3 points for a full-size button; releasing
    // springs it back to 0.
    m_press->animateTo(isDown() ? label.pressDrop : 0, pressSpring);
}

void GVFilledButton::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::EnabledChange) {
        // Re-syncs the face with isDown when the enabled state flips, and repaints for the faded
        // look.
        followPress();
        update();
    }
    QAbstractButton::changeEvent(event);
}

void GVFilledButton::focusInEvent(QFocusEvent* event)
{
    // The ring marks keyboard navigation only, not a window that gave its
    // first button the focus.
    m_keyboardFocus = event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason;
    QAbstractButton::focusInEvent(event);
}

QSize GVFilledButton::sizeHint() const
{
    const auto label = GVFilledLabel::forStyle(m_style);
    const QFont font = YPBrand::font(label.fontSize, Style::weight);
    const QFontMetricsF metrics(font);
    double content = ypTextWidth(text(), font);
    if (m_symbol)
        content += ypSymbolExtent(label.fontSize) + Style::labelSpacing;
    if (m_busy)
        content += YPActivityIndicator::smallSize + Style::labelSpacing;
    int height = static_cast<int>(std::ceil(metrics.height() + 2 * label.paddingY + label.baseDrop));
    // A full-width button keeps its height fixed at what its title needs at
    // the width it was given, so a wrapped title is never cut.
    if (m_style.fullWidth && width() > 0)
        height = std::max(height, heightForWidth(width()));
    return QSize(static_cast<int>(std::ceil(content + 2 * label.paddingX)), height);
}

void GVFilledButton::resizeEvent(QResizeEvent* event)
{
    QAbstractButton::resizeEvent(event);
    // sizeHint's height depends on the current width, so a width change must make the layout ask
    // again.
    if (m_style.fullWidth && event->oldSize().width() != width())
        updateGeometry();
}

double GVFilledButton::labelExtras() const
{
    const auto label = GVFilledLabel::forStyle(m_style);
    double extras = 0;
    if (m_symbol)
        extras += ypSymbolExtent(label.fontSize) + Style::labelSpacing;
    if (m_busy)
        extras += YPActivityIndicator::smallSize + Style::labelSpacing;
    return extras;
}

bool GVFilledButton::hasHeightForWidth() const
{
    return m_style.fullWidth;
}

int GVFilledButton::heightForWidth(int width) const
{
    if (!m_style.fullWidth)
        return -1;
    const auto label = GVFilledLabel::forStyle(m_style);
    const QFont font = YPBrand::font(label.fontSize, Style::weight);
    // Room for the text is the width less both paddings and any spinner or symbol, never below 1,
    // so wrapping always has a positive width.
    const double room = std::max(1.0, width - 2 * label.paddingX - labelExtras());
    // The button is at least one line tall, even for an empty title.
    const double lines = std::max(QFontMetricsF(font).height(), ypTextHeight(text(), font, room));
    return static_cast<int>(std::ceil(lines + 2 * label.paddingY + label.baseDrop));
}

QSize GVFilledButton::minimumSizeHint() const
{
    // A full-width button may shrink to any width; its height still comes from sizeHint.
    return m_style.fullWidth ? QSize(0, sizeHint().height()) : sizeHint();
}

QRectF GVFilledButton::faceRect() const
{
    const auto label = GVFilledLabel::forStyle(m_style);
    // The face sits on top, and the bottom baseDrop points are left for the base.
    return QRectF(0, 0, width(), height() - label.baseDrop);
}

bool GVFilledButton::hitButton(const QPoint& pos) const
{
    const auto label = GVFilledLabel::forStyle(m_style);
    // Clicks count only on the face shape, not on the base below it or outside the corners.
    return ypContinuousRoundedRect(faceRect(), label.radius).contains(pos);
}

void GVFilledButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    if (isEnabled()) {
        paintButton(painter);
    } else {
        // Base and face fade as one picture: faded one over the other, the
        // base would show through the face and leave a lighter rim above it.
        const double dpr = ypDevicePixelRatio(painter);
        // The image is sized in device pixels so the faded button stays sharp on high-density
        // screens.
        QImage layer((QSizeF(size()) * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
        layer.setDevicePixelRatio(dpr);
        layer.fill(Qt::transparent);
        {
            QPainter layerPainter(&layer);
            paintButton(layerPainter);
        }
        painter.setOpacity(Style::disabledOpacity);
        painter.drawImage(QPointF(0, 0), layer);
    }
    if (hasFocus() && m_keyboardFocus) {
        const auto label = GVFilledLabel::forStyle(m_style);
        const QRectF moved = faceRect().translated(0, m_press->value());
        painter.setRenderHint(QPainter::Antialiasing);
        // The ring is drawn at full opacity, even on a faded button.
        painter.setOpacity(1);
        QPen ring(ypOpacity(YPBrand::teal, 0.6), 2);
        painter.setPen(ring);
        painter.setBrush(Qt::NoBrush);
        // A 2-point pen on a path inset by 1 keeps the ring inside the face's edge, and it follows
        // the pressed face through m_press.
        painter.drawPath(ypContinuousRoundedRect(moved.adjusted(1, 1, -1, -1), label.radius - 1));
    }
}

void GVFilledButton::paintButton(QPainter& painter) const
{
    painter.setRenderHint(QPainter::Antialiasing);
    const auto label = GVFilledLabel::forStyle(m_style);
    const QRectF face = faceRect();
    // The base is the face shape moved down by baseDrop; with the face pressed 3 of the 4 points,
    // 1 point of base still shows below it.
    painter.fillPath(ypContinuousRoundedRect(face.translated(0, label.baseDrop), label.radius), label.base);
    const QRectF moved = face.translated(0, m_press->value());
    painter.fillPath(ypContinuousRoundedRect(moved, label.radius), label.fill);

    const QFont font = YPBrand::font(label.fontSize, Style::weight);
    const double symbol = ypSymbolExtent(label.fontSize);
    const double extras = labelExtras();
    // The title takes the width of its widest line when it wraps.
    const double room = std::max(1.0, moved.width() - 2 * label.paddingX - extras);
    const double textWidth = std::min(room,
        std::ceil(QFontMetricsF(font).boundingRect(QRectF(0, 0, room, 1e6), Qt::TextWordWrap, text()).width()));
    // Spinner, symbol and text are centred as one group; x then moves right past each item and its
    // 8-point gap.
    double x = moved.center().x() - (extras + textWidth) / 2;
    const double y = moved.center().y();
    if (m_busy) {
        m_spinner->paint(painter, QPointF(x + YPActivityIndicator::smallSize / 2, y), Qt::white);
        x += YPActivityIndicator::smallSize + Style::labelSpacing;
    }
    if (m_symbol) {
        ypPaintSymbol(painter, *m_symbol, QPointF(x + symbol / 2, y), label.fontSize, Style::weight, label.text);
        x += symbol + Style::labelSpacing;
    }
    // One extra point of width keeps rounding from wrapping a line that just fit.
    ypDrawText(painter, QRectF(x, moved.top(), textWidth + 1, moved.height()), text(), font, label.text,
        Qt::AlignHCenter | Qt::AlignVCenter);
}

} // namespace gorvan
