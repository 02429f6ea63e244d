#pragma once

// One line of a checklist: a status badge (done, waiting, problem), a title
// with its detail, and an optional compact teal action button, on a white
// rounded row. A change of state cross-fades the badge with the brand spring.

#include <functional>
#include <optional>

#include <QString>
#include <QWidget>

#include "brand/row-line.h"

namespace gorvan {

class GVFilledButton;
class YPActivityIndicator;
class YPAnimatedValue;

enum class YPCheckState { done, waiting, problem };

class YPCheckRow : public QWidget {
    Q_OBJECT
public:
    // The action button shows only when both a title and an action are given.
    YPCheckRow(QString title, QString detail, YPCheckState state, std::optional<QString> actionTitle = std::nullopt,
        std::function<void()> action = {}, QWidget* parent = nullptr);

    YPCheckState state() const { return m_state; }
    void setState(YPCheckState state);
    // The action button, or null when the row has none.
    GVFilledButton* actionButton() const { return m_button; }
    // The badge's tint as drawn now.
    QColor badgeTint() const;
    bool showsActivity() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    struct Geometry {
        QRectF row;
        YPRowLine::Geometry line;  // its trailing item is the action button
        double height;
    };
    YPRowLine line() const;
    Geometry layoutFor(double width) const;
    void paintMark(QPainter& painter, YPCheckState state, const QRectF& badge, double opacity);

    QString m_title;
    QString m_detail;
    YPCheckState m_state;
    YPCheckState m_previous;
    std::function<void()> m_action;
    GVFilledButton* m_button = nullptr;
    YPAnimatedValue* m_change;  // 0 shows the previous state, 1 the current
    YPActivityIndicator* m_spinner;
};

} // namespace gorvan
