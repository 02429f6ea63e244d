#pragma once

// The small indeterminate activity indicator: twelve spokes fading around a
// circle, turning once a second while shown.

#include <QColor>
#include <QObject>
#include <QPointF>

class QPainter;
class QWidget;

namespace gorvan {

class YPAnimatedValue;

class YPActivityIndicator : public QObject {
    Q_OBJECT
public:
    static constexpr double smallSize = 16;
    // The platform's standard colour for it.
    static constexpr QColor standardColor{128, 128, 128};

    // Repaints `owner` on every step of its turn.
    explicit YPActivityIndicator(QWidget* owner);

    // Turning only while running; a stopped indicator draws nothing.
    void setRunning(bool running);
    bool isRunning() const { return m_running; }
    void paint(QPainter& painter, QPointF center, const QColor& color, double size = smallSize) const;

private:
    YPAnimatedValue* m_turn;
    bool m_running = false;
};

} // namespace gorvan
