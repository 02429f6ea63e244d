/*
 * Draws the mascot and its bubble as stacked layers. Each pose or bubble change marks the current
 * layers as leaving and springs them to zero presence while a new layer springs in from zero; a
 * leaving layer is removed once its presence stops animating. A layer's presence sets its opacity,
 * clamped to 0..1, and an entry scale about the feet or about the bubble's bottom edge. The room
 * above the mascot for the bubble is itself an animated value, which heightForWidth follows while
 * it moves. Margins keep room for the bubble's shadow, for the breathing and display-scale stretch
 * above the mascot, and for the ground shadow below it.
 */
#include "brand/pimo-view.h"

#include <algorithm>
#include <cmath>

#include <QPainter>
#include <QPixmapCache>

#include "brand/brand.h"
#include "brand/motion.h"
#include "brand/painting.h"
#include "brand/speech-bubble.h"

namespace gorvan {

namespace {

// Lengths are in points; the ground and disc sizes are fractions of the mascot's height.
struct Style {
    static constexpr double spacing = 4;
    static constexpr double bubbleEntryScale = 0.7;
    static constexpr double mascotEntryScale = 0.8;
    static constexpr double breathStretch = 1.025;
    static constexpr YPEase breath{YPEase::Curve::easeInOut, 1.8};
    // The ground shadow, in parts of the mascot's height.
    static constexpr double groundWidth = 0.6;
    static constexpr double groundHeight = 0.08;
    static constexpr double groundDrop = 0.02;
    static YPShadow ground() { return {ypOpacity(YPBrand::navy, 0.12), 5, 0, 0}; }
    // The fallback: a teal disc with a white paw.
    static constexpr double discSide = 0.7;
    static constexpr double pawSize = 0.36;
    static constexpr int pawWeight = YPBrand::bold;
    static constexpr const char* pawSymbol = "pawprint.fill";
    static constexpr QColor discColor = YPBrand::teal;
};

} // namespace

// The first mascot and bubble layers start fully present, so nothing animates in when the view is
// created.
PimoView::PimoView(PimoPose pose, double height, std::optional<QString> bubble, QWidget* parent)
    : QWidget(parent)
    , m_pose(pose)
    , m_height(height)
    , m_bubble(std::move(bubble))
    , m_pictures([](PimoPose p) { return YPBrand::image(p); })
    , m_bubbleSpace(new YPAnimatedValue(this, 0, [this] {
        // The bubble space changes the height for a width, so the layout is asked again as well as
        // repainted.
        updateGeometry();
        update();
    }))
    , m_breathe(new YPAnimatedValue(this, 0, [this] { update(); }))
{
    // The height follows from heightForWidth, while the width stays free.
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    m_mascots.push_back({pose, makePresence(1)});
    if (m_bubble)
        m_bubbles.push_back({*m_bubble, makePresence(1)});
    // Measured at the hinted width, because no layout has sized the view yet; set directly rather
    // than animated.
    m_bubbleSpace->setValue(bubbleSpaceFor(sizeHint().width()));
    updateAccessibleName();
}

// Each presence repaints on every step, and when it settles it triggers a sweep for layers that
// have finished leaving.
YPAnimatedValue* PimoView::makePresence(double initial)
{
    auto* presence = new YPAnimatedValue(this, initial, [this] { update(); });
    connect(presence, &YPAnimatedValue::settled, this, &PimoView::dropSettledLayers);
    return presence;
}

// Removes the layers that are marked leaving and no longer animate. Their values are released
// through deleteLater, so an object that is emitting settled is not destroyed inside its own
// signal.
void PimoView::dropSettledLayers()
{
    auto gone = [](const auto& layer) {
        if (!layer.leaving || layer.presence->isAnimating())
            return false;
        layer.presence->deleteLater();
        return true;
    };
    std::erase_if(m_mascots, gone);
    std::erase_if(m_bubbles, gone);
    update();
}

void PimoView::setPose(PimoPose pose)
{
    // The same pose starts no crossfade.
    if (pose == m_pose)
        return;
    m_pose = pose;
    // Every layer, including one still growing in, springs out from where it is now. Quick changes
    // therefore stack several leaving layers until each of them settles.
    for (auto& layer : m_mascots) {
        layer.leaving = true;
        layer.presence->animateTo(0, YPBrand::spring);
    }
    m_mascots.push_back({pose, makePresence(0)});
    m_mascots.back().presence->animateTo(1, YPBrand::spring);
    // A leaving layer that is not animating after animateTo is removed here instead of waiting for
    // a settled signal.
    dropSettledLayers();
}

void PimoView::setBubble(std::optional<QString> bubble)
{
    // Equal text, or no bubble both times, changes nothing.
    if (bubble == m_bubble)
        return;
    m_bubble = std::move(bubble);
    for (auto& layer : m_bubbles) {
        layer.leaving = true;
        layer.presence->animateTo(0, YPBrand::spring);
    }
    // With no new text only the old bubbles leave. bubbleSpaceFor then returns 0, so the room
    // above the mascot springs closed.
    if (m_bubble) {
        m_bubbles.push_back({*m_bubble, makePresence(0)});
        m_bubbles.back().presence->animateTo(1, YPBrand::spring);
    }
    // Runs after m_bubble is assigned, because bubbleSpaceFor reads it.
    m_bubbleSpace->animateTo(bubbleSpaceFor(width()), YPBrand::spring);
    dropSettledLayers();
    updateAccessibleName();
}

void PimoView::setPictureSource(PictureSource source)
{
    // A new source can change the picture's aspect ratio, and so the mascot's width and the size
    // hint.
    m_pictures = std::move(source);
    updateGeometry();
    update();
}

double PimoView::breathScale() const
{
    // Maps the breath value to a stretch; for example, a breath value of 0.4 gives 1 + 0.025 × 0.4
    // = 1.01.
    return 1 + (Style::breathStretch - 1) * m_breathe->value();
}

bool PimoView::showsPicture() const
{
    return m_pictures(m_pose).has_value();
}

void PimoView::updateAccessibleName()
{
    setAccessibleName(m_bubble ? QStringLiteral("Pimo: ") + *m_bubble : QStringLiteral("Pimo"));
}

// The top margin is the larger of the bubble shadow's top and the stretch the mascot can reach. At
// height 140 with a largest scale of 1 that is ceil(140 × 0.025) = 4. The bottom margin holds the
// ground ellipse's drop below the feet plus its blur: ceil(140 × 0.02 + 5) = ceil(7.8) = 8.
QMargins PimoView::margins() const
{
    const QMargins bubble = YPSpeechBubble::shadowMargins();
    const int stretch = static_cast<int>(std::ceil(m_height * (Style::breathStretch * m_largestDisplayScale - 1)));
    const int ground = static_cast<int>(std::ceil(m_height * Style::groundDrop + Style::ground().radius));
    return QMargins(bubble.left(), std::max(bubble.top(), stretch), bubble.right(), ground);
}

double PimoView::contentWidth(int width) const
{
    const QMargins m = margins();
    // Kept at least 1, so a view narrower than its margins still gives the bubble a positive width
    // to wrap at.
    return std::max(1, width - m.left() - m.right());
}

// Matches the gap paintEvent leaves between the bubble's bottom and the mascot's top.
double PimoView::bubbleSpaceFor(int width) const
{
    if (!m_bubble)
        return 0;
    const QMargins shadow = YPSpeechBubble::shadowMargins();
    return YPSpeechBubble::bubbleSize(*m_bubble, contentWidth(width)).height() + shadow.bottom() + Style::spacing;
}

double PimoView::mascotWidth() const
{
    // Uses the picture's aspect ratio at the mascot's height; a 300×420 picture at height 140
    // gives 100. With no picture, or one of zero height, the width is the disc's, 0.7 of the
    // height.
    if (const auto picture = m_pictures(m_pose); picture && picture->height() > 0)
        return m_height * picture->width() / picture->height();
    return m_height * Style::discSide;
}

QSize PimoView::sizeHint() const
{
    const QMargins m = margins();
    double width = mascotWidth();
    // Widens to fit the bubble as wrapped at 320.
    if (m_bubble)
        width = std::max(width, YPSpeechBubble::bubbleSize(*m_bubble, 320).width());
    const int w = static_cast<int>(std::ceil(width)) + m.left() + m.right();
    return QSize(w, heightForWidth(w));
}

QSize PimoView::minimumSizeHint() const
{
    const QMargins m = margins();
    // Only the mascot counts here; the bubble wraps to whatever content width is left.
    const int w = static_cast<int>(std::ceil(mascotWidth())) + m.left() + m.right();
    return QSize(w, heightForWidth(w));
}

int PimoView::heightForWidth(int width) const
{
    const QMargins m = margins();
    // While the space animates, the layout follows its current value, so the view resizes
    // smoothly. At rest the space is recomputed for the asked width, since wrapping depends on
    // that width.
    const double space = m_bubbleSpace->isAnimating() ? m_bubbleSpace->value() : bubbleSpaceFor(width);
    return static_cast<int>(std::ceil(m.top() + space + m_height + m.bottom()));
}

void PimoView::resizeEvent(QResizeEvent*)
{
    // A resize rewraps the bubble. A settled space snaps to the new width, but a running animation
    // is left to reach its own target.
    if (!m_bubbleSpace->isAnimating())
        m_bubbleSpace->setValue(bubbleSpaceFor(width()));
}

void PimoView::showEvent(QShowEvent*)
{
    // Only the first show decides whether the mascot breathes; later shows change nothing.
    if (m_appeared)
        return;
    m_appeared = true;
    // Reduce motion is read once, when the mascot first appears.
    if (!YPMotion::reduceMotion() && YPMotion::animationsEnabled()) {
        m_breathing = true;
        m_breathe->repeatForever(1, Style::breath);
    }
}

void PimoView::paintMascot(QPainter& painter, const QRectF& frame, PimoPose pose)
{
    if (const auto picture = m_pictures(pose)) {
        const double dpr = ypDevicePixelRatio(painter);
        const QSize pixels(static_cast<int>(std::lround(frame.width() * dpr)),
            static_cast<int>(std::lround(frame.height() * dpr)));
        // The key holds the pose, the device-pixel size and the image's cache key. A resize, a DPR
        // change or another picture source therefore gets its own entry.
        const QString key = QStringLiteral("pimo:%1:%2:%3:%4")
                                .arg(QLatin1String(toString(pose).data(), toString(pose).size()))
                                .arg(pixels.width())
                                .arg(pixels.height())
                                .arg(picture->cacheKey());
        QPixmap pixmap;
        if (!QPixmapCache::find(key, &pixmap)) {
            // Scaled once per size, so painting does not resample the full image on every breath
            // frame.
            pixmap = QPixmap::fromImage(picture->scaled(pixels, Qt::KeepAspectRatio, Qt::SmoothTransformation));
            QPixmapCache::insert(key, pixmap);
        }
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawPixmap(frame, pixmap, QRectF(pixmap.rect()));
        return;
    }
    // The disc is centred on the frame and sized from the height alone, whatever the frame's
    // width.
    const double side = m_height * Style::discSide;
    const QRectF disc(frame.center().x() - side / 2, frame.center().y() - side / 2, side, side);
    ypPaintSymbolBadge(painter, disc, QString::fromLatin1(Style::pawSymbol), m_height * Style::pawSize,
        Style::pawWeight, Qt::white, Style::discColor);
}

void PimoView::setDisplayScale(double scale)
{
    if (scale == m_displayScale)
        return;
    m_displayScale = scale;
    update();
}

void PimoView::reserveDisplayScale(double largest)
{
    // Kept at least 1, so the top margin never drops below the resting stretch. Geometry is
    // refreshed because that margin depends on it.
    m_largestDisplayScale = std::max(1.0, largest);
    updateGeometry();
    update();
}

QRectF PimoView::mascotRect() const
{
    const QMargins m = margins();
    const double width = mascotWidth();
    const double centerX = m.left() + contentWidth(this->width()) / 2;
    // Ignores the display scale and the breath that paintEvent applies.
    return QRectF(centerX - width / 2, m.top() + m_bubbleSpace->value(), width, m_height);
}

void PimoView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QMargins m = margins();
    const double contentLeft = m.left();
    const double content = contentWidth(width());
    const double centerX = contentLeft + content / 2;
    const double mascotTop = m.top() + m_bubbleSpace->value();
    const double feet = mascotTop + m_height;
    // Scales about the centre of the feet, so the mascot grows upward and stays on its ground.
    painter.translate(centerX, feet);
    painter.scale(m_displayScale, m_displayScale);
    painter.translate(-centerX, -feet);

    // The ground shadow stays put while pictures change above it.
    const double groundW = m_height * Style::groundWidth;
    const double groundH = m_height * Style::groundHeight;
    QPainterPath ground;
    ground.addEllipse(QRectF(centerX - groundW / 2, feet - groundH + m_height * Style::groundDrop, groundW, groundH));
    ypPaintShadow(painter, ground, QStringLiteral("ellipse"), Style::ground());

    const double width = mascotWidth();
    for (const auto& layer : m_mascots) {
        const double presence = layer.presence->value();
        const double opacity = std::clamp(presence, 0.0, 1.0);
        if (opacity <= 0)
            continue;
        // Presence 0 gives 0.8 and presence 1 gives 1; presence 0.5 gives 0.9. A spring overshoot
        // past 1 grows the mascot beyond 1, while its opacity stays clamped.
        const double grow = Style::mascotEntryScale + (1 - Style::mascotEntryScale) * presence;
        painter.save();
        painter.setOpacity(opacity);
        painter.translate(centerX, feet);
        // The breath stretches only the vertical axis, again about the feet.
        painter.scale(grow, grow * breathScale());
        painter.translate(-centerX, -feet);
        paintMascot(painter, QRectF(centerX - width / 2, mascotTop, width, m_height), layer.pose);
        painter.restore();
    }

    // Mirrors bubbleSpaceFor: spacing plus the shadow's bottom margin lie between the bubble and
    // the mascot.
    const double bubbleBottom = mascotTop - Style::spacing - YPSpeechBubble::shadowMargins().bottom();
    for (const auto& layer : m_bubbles) {
        const double presence = layer.presence->value();
        const double opacity = std::clamp(presence, 0.0, 1.0);
        if (opacity <= 0)
            continue;
        // Each layer is sized from its own text, so a leaving bubble and an entering bubble can
        // differ in size.
        const QSizeF size = YPSpeechBubble::bubbleSize(layer.text, content);
        const QRectF area(centerX - size.width() / 2, bubbleBottom - size.height(), size.width(), size.height());
        // Grows from 0.7 about the bubble's bottom centre, toward the mascot.
        const double grow = Style::bubbleEntryScale + (1 - Style::bubbleEntryScale) * presence;
        painter.save();
        painter.setOpacity(opacity);
        painter.translate(centerX, area.bottom());
        painter.scale(grow, grow);
        painter.translate(-centerX, -area.bottom());
        YPSpeechBubble::paintBubble(painter, area, layer.text);
        painter.restore();
    }
}

} // namespace gorvan
