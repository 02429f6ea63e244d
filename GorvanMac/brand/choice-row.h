#pragma once

// A tappable choice: a coloured icon square, a title with an optional
// subtitle and a chevron, on a white rounded row. Under the pointer the row
// lifts by a point, its shadow deepens, a border of its colour appears and
// the chevron takes the row's colour.

#include <optional>

#include <QAbstractButton>
#include <QColor>
#include <QString>

#include "brand/row-line.h"

namespace gorvan {

class YPHoverStyle;
class YPPressStyle;

class GVChoiceRow : public QAbstractButton {
    Q_OBJECT
public:
    GVChoiceRow(QString icon, QString title, std::optional<QString> subtitle, QColor color,
        QWidget* parent = nullptr);

    const QString& icon() const { return m_icon; }
    const QString& title() const { return m_title; }
    const std::optional<QString>& subtitle() const { return m_subtitle; }
    QColor color() const { return m_color; }
    bool isHovered() const;
    // How far the hover look has come (0 at rest, 1 hovered).
    double hoverProgress() const;
    // Room kept around the row for its shadow and lift.
    static QMargins shadowMargins();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent*) override;
    bool hitButton(const QPoint& pos) const override;

private:
    QRectF rowRect() const;
    // Its trailing item is the chevron.
    YPRowLine line() const;

    QString m_icon;
    QString m_title;
    std::optional<QString> m_subtitle;
    QColor m_color;
    YPHoverStyle* m_hover;
    YPPressStyle* m_press;
};

} // namespace gorvan
