#pragma once

// A filled rounded rectangle (continuous corners) with an optional soft
// shadow and an optional border drawn inside its edge, holding content with
// padding. The widget is the shape: the layout places it in line with the
// rows around it, and a shadowed surface is painted on a layer under it, the
// shadow reaching beyond it. Without a shadow it is the plain surface of
// tinted notes and of white panels on the page background.

#include <optional>

#include <QColor>
#include <QMargins>
#include <QWidget>

#include "brand/painting.h"

class QPainter;

namespace gorvan {

class YPFaceLayer;

class MacRoundedSurface : public QWidget {
    Q_OBJECT
public:
    struct Look {
        double radius = 22;
        QColor fill{255, 255, 255};
        // None by default.
        YPShadow shadow;
        std::optional<QColor> border;
        double borderWidth = 0;
    };

    // The content goes into `layout`, which the surface takes; `padding`
    // lies between the shape's edge and the content.
    MacRoundedSurface(Look look, QLayout* layout, QMargins padding, QWidget* parent = nullptr);

    const Look& look() const { return m_look; }
    // The visible shape: the whole widget.
    QRectF surfaceRect() const;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    void paintFace(QPainter& painter, const QRectF& surface) const;

    Look m_look;
    // Only a surface with a shadow paints on a layer.
    YPFaceLayer* m_face = nullptr;
};

} // namespace gorvan
