#pragma once

// The kit's one animation helper: a scalar that moves to a target along a
// spring or an ease curve and calls back on every frame, so the widget that
// owns it repaints. Springs are described as the designers write them
// (response and damping fraction) and keep their velocity when retargeted
// mid-flight, so a press released halfway springs back smoothly.

#include <functional>
#include <variant>

#include <QObject>

class QVariantAnimation;

namespace gorvan {

// A damped spring: `response` is the period of the undamped oscillation in
// seconds, `dampingFraction` 1 is critical damping, below it the spring
// overshoots.
struct YPSpring {
    double response = 0.45;
    double dampingFraction = 0.7;
    double blendDuration = 0;

    // Seconds until the motion has settled within a thousandth of its travel.
    double settlingTime() const;
    bool operator==(const YPSpring&) const = default;
};

struct YPEase {
    enum class Curve { linear, easeIn, easeOut, easeInOut };
    Curve curve = Curve::easeInOut;
    double duration = 0.35;  // seconds

    // The eased progress for a linear progress t in [0, 1].
    double at(double t) const;
    bool operator==(const YPEase&) const = default;
};

using YPCurve = std::variant<YPSpring, YPEase>;

// Process-wide motion switches. Animations can be turned off (every change
// then lands at once), which the preview tool uses to draw settled states.
namespace YPMotion {
bool animationsEnabled();
void setAnimationsEnabled(bool enabled);
// The system's reduce-motion preference as the views read it when they
// appear. This platform offers none to read, so it starts off.
bool reduceMotion();
void setReduceMotion(bool reduce);
} // namespace YPMotion

class YPAnimatedValue : public QObject {
    Q_OBJECT
public:
    YPAnimatedValue(QObject* owner, double initial, std::function<void()> onChange);

    double value() const { return m_value; }
    double target() const { return m_target; }
    bool isAnimating() const;

    // Moves to `target` along `curve`; a change to the current target does
    // nothing, so views may call this from every state update.
    void animateTo(double target, const YPCurve& curve);
    // Lands on `value` at once, stopping any motion.
    void setValue(double value);
    // Moves between the current value and `to` forever, there and back.
    void repeatForever(double to, const YPEase& ease);
    // Runs from the current value to `to` over and over, starting again from
    // the beginning each time (a spinner's turn).
    void loopForever(double to, double seconds);

signals:
    // A motion came to rest at its target (never sent by endless motions).
    void settled();

private:
    enum class Repeat { none, autoreverse, restart };
    void startAnimation(int durationMs, int loops);
    void onFrame(double seconds);
    void land(double value);

    QVariantAnimation* m_animation;
    std::function<void()> m_onChange;
    double m_value;
    double m_target;
    double m_velocity = 0;
    // The motion under way.
    double m_from = 0;
    double m_fromVelocity = 0;
    double m_durationSeconds = 0;
    Repeat m_repeat = Repeat::none;
    YPCurve m_curve;
};

} // namespace gorvan
