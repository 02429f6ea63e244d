/*
 * Draws a twelve-spoke spinner. setRunning starts or resets the animated turn value, which
 * repaints the owner widget on each step. paint maps the value's current position to the leading
 * spoke and shades the rest by their distance behind it.
 */
#include "brand/activity-indicator.h"

#include <cmath>

#include <QPainter>
#include <QWidget>

#include "brand/motion.h"
#include "brand/painting.h"

namespace gorvan {

namespace {
constexpr int spokes = 12;
}

// The turn value is a child of the indicator, which is itself a child of `owner`, so both are
// deleted with the owner.
YPActivityIndicator::YPActivityIndicator(QWidget* owner)
    : QObject(owner)
    , m_turn(new YPAnimatedValue(this, 0, [owner] { owner->update(); }))
{
}

void YPActivityIndicator::setRunning(bool running)
{
    // Setting the current state again does nothing, so a running turn is not restarted.
    if (running == m_running)
        return;
    m_running = running;
    if (running) {
        m_turn->setValue(0);
        m_turn->loopForever(1, 1.0);
    } else {
        m_turn->setValue(0);
    }
}

void YPActivityIndicator::paint(QPainter& painter, QPointF center, const QColor& color, double size) const
{
    if (!m_running)
        return;
    const double r = size / 2;
    // Maps the turn to a spoke index: a value of 0.5 gives floor(6) % 12 = 6, and 1.0 gives 12 %
    // 12 = 0.
    const int lead = static_cast<int>(std::floor(m_turn->value() * spokes)) % spokes;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(center);
    for (int i = 0; i < spokes; ++i) {
        // The leading spoke is darkest; the ones behind it fade out.
        const int behind = (lead - i + spokes) % spokes;
        // Opacity drops linearly from 1.0 for the leading spoke (behind 0) to 0.25 for behind =
        // 11.
        QPen pen(ypOpacity(color, 1.0 - 0.75 * behind / (spokes - 1.0)), r * 0.2, Qt::SolidLine, Qt::RoundCap);
        painter.setPen(pen);
        // The −π/2 offset puts spoke 0 at the top. Each spoke runs from half the radius to 0.92 of
        // it.
        const double angle = 2 * M_PI * i / spokes - M_PI / 2;
        const QPointF dir(std::cos(angle), std::sin(angle));
        painter.drawLine(dir * (r * 0.5), dir * (r * 0.92));
    }
    painter.restore();
}

} // namespace gorvan
