/*
 * Lays out and paints a wizard header as one widget. It stacks an optional row of step dots and a
 * caption, then the title and an optional subtitle, each centred and placed from the top down. The
 * static dotsFor and captionFor give the settled look for a step and a total. The widget keeps one
 * pair of YPAnimatedValue per dot in m_dots, which rebuildDots sets and currentDots reads back
 * when painting. heightForWidth and paintEvent stack the same pieces with the same spacing, so
 * they must change together. setStep is the only way the step changes after construction, and the
 * only path that animates.
 */
#include "brand/step-header.h"

#include <QPainter>

#include "brand/brand.h"
#include "brand/motion.h"
#include "brand/painting.h"

namespace gorvan {

namespace {

struct Style {
    static constexpr double spacing = 10;
    static constexpr double dotSpacing = 6;
    static constexpr double dotHeight = 8;
    static constexpr double dotWidth = 24;
    static constexpr double currentDotWidth = 40;
    static constexpr QColor doneDot = YPBrand::teal;
    static QColor paleDot() { return ypOpacity(YPBrand::navy, 0.12); }
    static QFont captionFont() { return YPBrand::font(14, YPBrand::heavy); }
    static constexpr QColor captionColor = YPBrand::darkTeal;
    static QFont titleFont() { return YPBrand::font(32, YPBrand::black); }
    static constexpr QColor titleColor = YPBrand::navy;
    static QFont subtitleFont() { return YPBrand::font(17, YPBrand::semibold); }
    static constexpr QColor subtitleColor = YPBrand::slate;
    static constexpr const char* caption = "Krok %1 z %2";
};

bool showsDots(std::optional<int> step, std::optional<int> total)
{
    // Both values must be present and the total at least 1. A step of 0 or above the total still
    // shows dots, then all pale or all teal.
    return step && total && *total >= 1;
}

} // namespace

std::vector<GVStepHeader::Dot> GVStepHeader::dotsFor(std::optional<int> step, std::optional<int> total)
{
    std::vector<Dot> dots;
    if (!showsDots(step, total))
        return dots;
    for (int i = 1; i <= *total; ++i)
        dots.push_back({i <= *step ? Style::doneDot : Style::paleDot(),
            i == *step ? Style::currentDotWidth : Style::dotWidth});
    return dots;
}

std::optional<QString> GVStepHeader::captionFor(std::optional<int> step, std::optional<int> total)
{
    if (!showsDots(step, total))
        return std::nullopt;
    // Fills %1 with the step and %2 with the total, in that order.
    return QString::fromLatin1(Style::caption).arg(*step).arg(*total);
}

GVStepHeader::GVStepHeader(std::optional<int> step, std::optional<int> total, QString title,
    std::optional<QString> subtitle, QWidget* parent)
    : QWidget(parent)
    , m_step(step)
    , m_total(total)
    , m_title(std::move(title))
    , m_subtitle(std::move(subtitle))
{
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setAccessibleName(m_title);
    // Built without animation, so a new header shows its dots already settled.
    rebuildDots(false);
}

void GVStepHeader::rebuildDots(bool animate)
{
    const int count = showsDots(m_step, m_total) ? *m_total : 0;
    // New dots start at 0, pale and narrow, and the loop below then animates them or sets them to
    // their targets.
    while (static_cast<int>(m_dots.size()) < count) {
        auto repaint = [this] { update(); };
        // Each value repaints the widget when it changes, so a running spring redraws every frame
        // it moves.
        m_dots.push_back({new YPAnimatedValue(this, 0, repaint), new YPAnimatedValue(this, 0, repaint)});
    }
    while (static_cast<int>(m_dots.size()) > count) {
        // The values were created as children of the widget; deleteLater removes them after the
        // current event rather than at once.
        m_dots.back().done->deleteLater();
        m_dots.back().wide->deleteLater();
        m_dots.pop_back();
    }
    for (int i = 1; i <= count; ++i) {
        // The targets follow the same rule as dotsFor: 1 for done up to the step, and 1 for wide
        // only at the step.
        const double done = i <= *m_step ? 1 : 0;
        const double wide = i == *m_step ? 1 : 0;
        auto& dot = m_dots[i - 1];
        if (animate) {
            dot.done->animateTo(done, YPBrand::spring);
            dot.wide->animateTo(wide, YPBrand::spring);
        } else {
            dot.done->setValue(done);
            dot.wide->setValue(wide);
        }
    }
}

void GVStepHeader::setStep(std::optional<int> step)
{
    if (step == m_step)
        return;
    const bool hadDots = showsDots(m_step, m_total);
    m_step = step;
    // Animates only when dots showed before and still show. When dots appear or disappear, they
    // take their values at once.
    rebuildDots(hadDots && showsDots(m_step, m_total));
    // Setting a step to or from none adds or removes the dot row and caption, so the height
    // changes.
    updateGeometry();
    update();
}

std::vector<GVStepHeader::Dot> GVStepHeader::currentDots() const
{
    std::vector<Dot> dots;
    for (const auto& dot : m_dots) {
        // Done is clamped to 0..1 before the colours are mixed, while wide is used as it is, so
        // the width leaves the 24 to 40 range whenever that value does.
        const double done = std::clamp(dot.done->value(), 0.0, 1.0);
        dots.push_back({ypMix(Style::paleDot(), Style::doneDot, done),
            Style::dotWidth + (Style::currentDotWidth - Style::dotWidth) * dot.wide->value()});
    }
    return dots;
}

QSize GVStepHeader::sizeHint() const
{
    // 480 points, the same as GVStepPage's widest column.
    const int width = 480;
    return QSize(width, heightForWidth(width));
}

QSize GVStepHeader::minimumSizeHint() const
{
    const int width = 200;
    return QSize(width, heightForWidth(width));
}

int GVStepHeader::heightForWidth(int width) const
{
    double height = ypTextHeight(m_title, Style::titleFont(), width);
    if (const auto caption = captionFor(m_step, m_total))
        height += Style::dotHeight + Style::spacing + ypTextHeight(*caption, Style::captionFont(), width)
            + Style::spacing;
    if (m_subtitle)
        height += Style::spacing + ypTextHeight(*m_subtitle, Style::subtitleFont(), width);
    return static_cast<int>(std::ceil(height));
}

void GVStepHeader::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double w = width();
    double y = 0;
    if (const auto caption = captionFor(m_step, m_total)) {
        const auto dots = currentDots();
        double row = 0;
        for (const auto& dot : dots)
            row += dot.width;
        // Each pair of neighbouring dots is 6 points apart. Step 2 of 4, settled, gives 24 + 40 +
        // 24 + 24 + 3 × 6 = 130 points.
        row += Style::dotSpacing * (dots.size() - 1);
        // The row is centred, so the dots slide symmetrically while their widths animate.
        double x = w / 2 - row / 2;
        for (const auto& dot : dots) {
            painter.fillPath(ypCapsule(QRectF(x, y, dot.width, Style::dotHeight)), dot.color);
            x += dot.width + Style::dotSpacing;
        }
        // The y cursor moves down by each block's height and gap, as heightForWidth adds them up.
        y += Style::dotHeight + Style::spacing;
        const double captionHeight = ypTextHeight(*caption, Style::captionFont(), w);
        ypDrawText(painter, QRectF(0, y, w, captionHeight), *caption, Style::captionFont(), Style::captionColor,
            Qt::AlignHCenter | Qt::AlignTop);
        y += captionHeight + Style::spacing;
    }
    const double titleHeight = ypTextHeight(m_title, Style::titleFont(), w);
    ypDrawText(painter, QRectF(0, y, w, titleHeight), m_title, Style::titleFont(), Style::titleColor,
        Qt::AlignHCenter | Qt::AlignTop);
    y += titleHeight;
    if (m_subtitle) {
        y += Style::spacing;
        const double subtitleHeight = ypTextHeight(*m_subtitle, Style::subtitleFont(), w);
        ypDrawText(painter, QRectF(0, y, w, subtitleHeight), *m_subtitle, Style::subtitleFont(), Style::subtitleColor,
            Qt::AlignHCenter | Qt::AlignTop);
    }
}

} // namespace gorvan
