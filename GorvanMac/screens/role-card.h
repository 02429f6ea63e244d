#pragma once

// One answer of the role chooser: a tall white card with the mascot in a
// tinted box, a title, a short description and a "Dalej" pill in the card's
// colour. Under the pointer the card's shadow deepens, a border of its colour
// appears and the mascot grows a little, all on the brand spring.

#include <QAbstractButton>
#include <QColor>
#include <QString>

#include "brand/pimo-pose.h"

class QPainter;

namespace gorvan {

class PimoView;
class YPFaceLayer;
class YPHoverStyle;
class YPPressStyle;

class MacRoleCard : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int minimumCardHeight = 330;

    // The card's action runs on a click (the button's clicked signal).
    MacRoleCard(PimoPose pose, QString title, QString text, QColor color, QWidget* parent = nullptr);

    PimoPose pose() const { return m_pose; }
    const QString& title() const { return m_title; }
    const QString& description() const { return m_text; }
    QColor color() const { return m_color; }
    PimoView* mascot() const { return m_mascot; }

    bool isHovered() const;
    // How far the hover look has come (0 at rest, 1 hovered).
    double hoverProgress() const;
    // The card: the whole widget. Its face and shadow are painted on a layer
    // under it, the shadow reaching beyond it.
    QRectF cardRect() const;
    // The "Dalej" pill, at the bottom of the card however tall the row makes it.
    QRectF pillRect() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    bool hitButton(const QPoint& pos) const override;

private:
    struct Geometry {
        QRectF box;
        QRectF title;
        QRectF text;
        QRectF pill;
        double height;
    };
    // The card's parts for a card of the given width; the card is as tall as
    // its content and the minimum height ask, or `cardHeight` when taller.
    Geometry layoutFor(double cardWidth, double cardHeight = 0) const;
    void followHover();
    void repaintAll();
    void paintFace(QPainter& painter, const QRectF& card);

    PimoPose m_pose;
    QString m_title;
    QString m_text;
    QColor m_color;
    PimoView* m_mascot;
    YPHoverStyle* m_hover;
    YPPressStyle* m_press;
    YPFaceLayer* m_face;
};

} // namespace gorvan
