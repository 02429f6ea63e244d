/*
 * Moves one double toward a target with a QVariantAnimation that only measures time. Its value
 * runs linearly from 0 to 1 and is turned into seconds, and onFrame evaluates either a closed-form
 * spring or an ease curve at that time. A spring starts from the current value and velocity, so
 * retargeting mid-flight is smooth, while an ease starts at rest. A finite motion lands exactly on
 * its target and emits settled when the animation finishes. Two file-wide flags switch animations
 * off and record reduced motion.
 */
#include "brand/motion.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include <QEasingCurve>
#include <QPointF>
#include <QVariantAnimation>

namespace gorvan {

namespace {

bool g_animationsEnabled = true;
bool g_reduceMotion = false;

constexpr double settleFraction = 0.001;

struct SpringState {
    double offset;    // displacement from the target
    double velocity;
};

// The closed-form damped oscillator from an offset and a velocity.
SpringState springAt(const YPSpring& spring, double offset0, double velocity0, double t)
{
    // Angular frequency from the period, with the period floored at 0.01 s; a 0.45 s response
    // gives about 13.96 rad/s.
    const double omega = 2 * std::numbers::pi / std::max(spring.response, 0.01);
    const double zeta = std::max(spring.dampingFraction, 0.0);
    if (zeta < 1) {
        const double decay = zeta * omega;
        const double omegaD = omega * std::sqrt(1 - zeta * zeta);
        const double a = offset0;
        // b makes the velocity at t = 0 equal velocity0; v is the time derivative of x.
        const double b = (velocity0 + decay * offset0) / omegaD;
        const double e = std::exp(-decay * t);
        const double c = std::cos(omegaD * t);
        const double s = std::sin(omegaD * t);
        const double x = e * (a * c + b * s);
        const double v = e * ((b * omegaD - decay * a) * c - (a * omegaD + decay * b) * s);
        return {x, v};
    }
    // Critically damped (overdamped springs are treated alike).
    const double e = std::exp(-omega * t);
    // x(t) = e^(-omega t)(x0 + b t), where b again matches the starting velocity.
    const double b = velocity0 + omega * offset0;
    return {e * (offset0 + b * t), e * (b - omega * (offset0 + b * t))};
}

QEasingCurve easingFor(YPEase::Curve curve)
{
    // Linear returns its own curve; each other case adds one cubic segment from (0, 0) to (1, 1).
    QEasingCurve easing(QEasingCurve::BezierSpline);
    switch (curve) {
    case YPEase::Curve::linear:
        return QEasingCurve(QEasingCurve::Linear);
    case YPEase::Curve::easeIn:
        easing.addCubicBezierSegment(QPointF(0.42, 0), QPointF(1, 1), QPointF(1, 1));
        break;
    case YPEase::Curve::easeOut:
        easing.addCubicBezierSegment(QPointF(0, 0), QPointF(0.58, 1), QPointF(1, 1));
        break;
    case YPEase::Curve::easeInOut:
        easing.addCubicBezierSegment(QPointF(0.42, 0), QPointF(0.58, 1), QPointF(1, 1));
        break;
    }
    return easing;
}

} // namespace

double YPSpring::settlingTime() const
{
    const double omega = 2 * std::numbers::pi / std::max(response, 0.01);
    const double decay = std::clamp(dampingFraction, 0.05, 1.0) * omega;
    // The envelope e^(-decay t) falls below the settle fraction; critically
    // damped motion needs a little longer for its linear term.
    const double factor = dampingFraction >= 1 ? 1.4 : 1.0;
    // Example: response 0.45 and damping 0.7 give a decay of 9.77, and ln(1000) / 9.77 ≈ 0.71 s.
    // Damping is clamped to at least 0.05 so the decay never reaches zero, and the result is
    // capped at 4 s.
    return std::min(factor * std::log(1 / settleFraction) / decay, 4.0);
}

double YPEase::at(double t) const
{
    return easingFor(curve).valueForProgress(std::clamp(t, 0.0, 1.0));
}

namespace YPMotion {
bool animationsEnabled() { return g_animationsEnabled; }
void setAnimationsEnabled(bool enabled) { g_animationsEnabled = enabled; }
bool reduceMotion() { return g_reduceMotion; }
void setReduceMotion(bool reduce) { g_reduceMotion = reduce; }
} // namespace YPMotion

YPAnimatedValue::YPAnimatedValue(QObject* owner, double initial, std::function<void()> onChange)
    : QObject(owner)
    , m_animation(new QVariantAnimation(this))
    , m_onChange(std::move(onChange))
    , m_value(initial)
    , m_target(initial)
{
    // The animation's value is plain progress; the curve is applied in onFrame, not by Qt.
    m_animation->setEasingCurve(QEasingCurve::Linear);
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        onFrame(v.toDouble() * m_durationSeconds);
    });
    // Snaps to the exact target, since the last frame of a spring may stop short of it.
    connect(m_animation, &QVariantAnimation::finished, this, [this] {
        if (m_repeat == Repeat::none) {
            land(m_target);
            emit settled();
        }
    });
}

bool YPAnimatedValue::isAnimating() const
{
    return m_animation->state() == QAbstractAnimation::Running;
}

void YPAnimatedValue::animateTo(double target, const YPCurve& curve)
{
    // A repeating motion is never skipped, so animateTo with the same target still ends a loop.
    if (target == m_target && m_repeat == Repeat::none)
        return;
    m_animation->stop();
    m_repeat = Repeat::none;
    m_target = target;
    if (!YPMotion::animationsEnabled()) {
        land(target);
        emit settled();
        return;
    }
    m_curve = curve;
    m_from = m_value;
    m_fromVelocity = m_velocity;
    double seconds = 0;
    // A spring carries the current velocity into the new motion; an ease starts from rest and runs
    // for its own duration.
    if (const auto* spring = std::get_if<YPSpring>(&curve)) {
        seconds = spring->settlingTime();
    } else {
        m_fromVelocity = 0;
        seconds = std::get<YPEase>(curve).duration;
    }
    // At least 1 ms, so a zero duration still runs an animation that finishes and settles.
    startAnimation(std::max(1, static_cast<int>(std::lround(seconds * 1000))), 1);
}

void YPAnimatedValue::setValue(double value)
{
    m_animation->stop();
    m_repeat = Repeat::none;
    m_target = value;
    land(value);
}

void YPAnimatedValue::repeatForever(double to, const YPEase& ease)
{
    m_animation->stop();
    if (!YPMotion::animationsEnabled())
        return;
    m_repeat = Repeat::autoreverse;
    m_curve = ease;
    m_from = m_value;
    m_target = to;
    // One loop goes there and back.
    startAnimation(std::max(2, static_cast<int>(std::lround(ease.duration * 2000))), -1);
}

void YPAnimatedValue::loopForever(double to, double seconds)
{
    m_animation->stop();
    if (!YPMotion::animationsEnabled())
        return;
    m_repeat = Repeat::restart;
    m_curve = YPEase{YPEase::Curve::linear, seconds};
    m_from = m_value;
    m_target = to;
    startAnimation(std::max(1, static_cast<int>(std::lround(seconds * 1000))), -1);
}

void YPAnimatedValue::startAnimation(int durationMs, int loops)
{
    m_durationSeconds = durationMs / 1000.0;
    m_animation->setDuration(durationMs);
    m_animation->setLoopCount(loops);
    // The same start and end would make the animation skip its frames.
    m_animation->setStartValue(0.0);
    m_animation->setEndValue(1.0);
    m_animation->start();
}

void YPAnimatedValue::onFrame(double seconds)
{
    double value = m_value;
    if (m_repeat == Repeat::restart) {
        value = m_from + (m_target - m_from) * (seconds / m_durationSeconds);
    } else if (m_repeat == Repeat::autoreverse) {
        const auto& ease = std::get<YPEase>(m_curve);
        const double half = m_durationSeconds / 2;
        // The phase rises from 0 to 1 over the first half and falls back over the second; at 0.5 s
        // of a 0.7 s loop it is 0.2 / 0.35 ≈ 0.57.
        const double phase = seconds <= half ? seconds / half : (m_durationSeconds - seconds) / half;
        value = m_from + (m_target - m_from) * ease.at(phase);
        m_velocity = 0;
    } else if (const auto* spring = std::get_if<YPSpring>(&m_curve)) {
        // The spring works on the offset from the target, which decays toward zero.
        const auto state = springAt(*spring, m_from - m_target, m_fromVelocity, seconds);
        value = m_target + state.offset;
        m_velocity = state.velocity;
    } else {
        const auto& ease = std::get<YPEase>(m_curve);
        value = m_from + (m_target - m_from) * ease.at(seconds / m_durationSeconds);
        m_velocity = 0;
    }
    // The callback runs only when the value moved, which spares the owner needless repaints.
    if (value != m_value) {
        m_value = value;
        if (m_onChange)
            m_onChange();
    }
}

void YPAnimatedValue::land(double value)
{
    // Landing always clears the velocity, so the next spring starts from rest.
    m_velocity = 0;
    if (value != m_value) {
        m_value = value;
        if (m_onChange)
            m_onChange();
    }
}

} // namespace gorvan
