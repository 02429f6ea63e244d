#pragma once

// The press feedback of the kit's tappable views: while the button is held
// down its drawing shrinks to 0.96 about its centre, springing back on
// release. A button keeps one and applies it before painting its label.

#include <QObject>
#include <QRectF>

#include "brand/motion.h"

class QAbstractButton;
class QPainter;

namespace gorvan {

class YPPressStyle : public QObject {
    Q_OBJECT
public:
    static constexpr double pressedScale = 0.96;
    static constexpr YPSpring spring{0.25, 0.6, 0};

    explicit YPPressStyle(QAbstractButton* button);

    double scale() const { return m_scale->value(); }
    // Scales what the painter draws next about the centre of `rect`.
    void apply(QPainter& painter, const QRectF& rect) const;

private:
    YPAnimatedValue* m_scale;
};

} // namespace gorvan
