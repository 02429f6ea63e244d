#pragma once

// The press feedback of the kit's tappable views: while the button is held
// down its drawing shrinks to 0.96 about its centre, springing back on
// release. A button keeps one and applies it before painting its label.
// Tappable cards and rows also keep a hover feedback that follows the
// pointer in and out; ypPaintCardFace paints what it has come to.

#include <functional>

#include <QObject>
#include <QRectF>

#include "brand/motion.h"

class QAbstractButton;
class QPainter;
class QWidget;

namespace gorvan {

class YPPressStyle : public QObject {
    Q_OBJECT
public:
    static constexpr double pressedScale = 0.96;
    static constexpr YPSpring spring{0.25, 0.6, 0};

    // `onChange` runs on every step (the button's repaint unless given).
    explicit YPPressStyle(QAbstractButton* button, std::function<void()> onChange = {});

    double scale() const { return m_scale->value(); }
    // Scales what the painter draws next about the centre of `rect`.
    void apply(QPainter& painter, const QRectF& rect) const;

private:
    YPAnimatedValue* m_scale;
};

class YPHoverStyle : public QObject {
    Q_OBJECT
public:
    // Follows the pointer entering and leaving `widget` along `change`;
    // `onChange` runs on every step (the widget's repaint unless given).
    YPHoverStyle(QWidget* widget, YPCurve change, std::function<void()> onChange = {});

    bool isHovered() const { return m_hovered; }
    // How far the hover look has come: 0 at rest, 1 hovered; a spring may
    // carry it a little past either end.
    double progress() const { return m_progress->value(); }
    // The progress held within 0 and 1, for painting.
    double amount() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    YPCurve m_change;
    bool m_hovered = false;
    YPAnimatedValue* m_progress;
};

} // namespace gorvan
