/*
 * Press feedback animates a scale toward 0.96 or 1, following the button's down state on each
 * press and release. Hover feedback filters the widget's Enter and Leave events and animates a
 * progress toward 1 or 0 along the given curve. Both are child objects of their widget, and each
 * step repaints it unless another callback is given.
 */
#include "brand/press-style.h"

#include <algorithm>

#include <QAbstractButton>
#include <QEvent>
#include <QPainter>

namespace gorvan {

YPPressStyle::YPPressStyle(QAbstractButton* button, std::function<void()> onChange)
    : QObject(button)
    , m_scale(new YPAnimatedValue(this, 1.0, onChange ? std::move(onChange) : [button] { button->update(); }))
{
    // Reads isDown rather than which signal fired, so both signals share one rule.
    auto follow = [this, button] { m_scale->animateTo(button->isDown() ? pressedScale : 1.0, spring); };
    connect(button, &QAbstractButton::pressed, this, follow);
    connect(button, &QAbstractButton::released, this, follow);
}

void YPPressStyle::apply(QPainter& painter, const QRectF& rect) const
{
    const double s = scale();
    // At rest the painter's transform is left untouched.
    if (s == 1.0)
        return;
    const QPointF c = rect.center();
    painter.translate(c);
    painter.scale(s, s);
    painter.translate(-c);
}

YPHoverStyle::YPHoverStyle(QWidget* widget, YPCurve change, std::function<void()> onChange)
    : QObject(widget)
    , m_change(change)
    , m_progress(new YPAnimatedValue(this, 0, onChange ? std::move(onChange) : [widget] { widget->update(); }))
{
    widget->installEventFilter(this);
}

double YPHoverStyle::amount() const
{
    return std::clamp(progress(), 0.0, 1.0);
}

bool YPHoverStyle::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Enter || event->type() == QEvent::Leave) {
        m_hovered = event->type() == QEvent::Enter;
        m_progress->animateTo(m_hovered ? 1 : 0, m_change);
    }
    // The event is never consumed, so the widget still receives Enter and Leave.
    return QObject::eventFilter(watched, event);
}

} // namespace gorvan
