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

class QPainter;

namespace gorvan {

class YPFaceLayer;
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
    // How far the row's shadow and lift reach beyond it. The layout places
    // the row itself; its face is painted on a layer under it.
    static QMargins shadowMargins();
    const YPFaceLayer* faceLayer() const { return m_face; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent*) override;
    bool hitButton(const QPoint& pos) const override;

private:
    void repaintAll();
    void paintFace(QPainter& painter, const QRectF& rest);
    // Its trailing item is the chevron.
    YPRowLine line() const;

    QString m_icon;
    QString m_title;
    std::optional<QString> m_subtitle;
    QColor m_color;
    YPHoverStyle* m_hover;
    YPPressStyle* m_press;
    YPFaceLayer* m_face;
};

} // namespace gorvan
