#pragma once

// The header of a wizard step: a row of step dots (done and current teal,
// the current one wide) with "Krok N z M" under it, then the step's title and
// an optional subtitle, all centred. Without both a step and a total only the
// title and subtitle show. Moving to another step slides the dots with the
// brand spring.

#include <optional>
#include <vector>

#include <QColor>
#include <QString>
#include <QWidget>

namespace gorvan {

class YPAnimatedValue;

class GVStepHeader : public QWidget {
    Q_OBJECT
public:
    GVStepHeader(std::optional<int> step, std::optional<int> total, QString title,
        std::optional<QString> subtitle = std::nullopt, QWidget* parent = nullptr);

    struct Dot {
        QColor color;
        double width;
        bool operator==(const Dot&) const = default;
    };
    // The dots for a step of a total, settled (no motion): none unless both
    // are given and the total is at least 1.
    static std::vector<Dot> dotsFor(std::optional<int> step, std::optional<int> total);
    // "Krok 2 z 4", or absent when no dots show.
    static std::optional<QString> captionFor(std::optional<int> step, std::optional<int> total);

    const QString& title() const { return m_title; }
    const std::optional<QString>& subtitle() const { return m_subtitle; }
    void setStep(std::optional<int> step);
    std::optional<int> step() const { return m_step; }
    std::optional<int> total() const { return m_total; }
    // The dots as drawn now.
    std::vector<Dot> currentDots() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    struct AnimatedDot {
        YPAnimatedValue* done;   // 0 pale, 1 teal
        YPAnimatedValue* wide;   // 0 narrow, 1 wide
    };
    void rebuildDots(bool animate);

    std::optional<int> m_step;
    std::optional<int> m_total;
    QString m_title;
    std::optional<QString> m_subtitle;
    std::vector<AnimatedDot> m_dots;
};

} // namespace gorvan
