#pragma once

// A filled rounded rectangle (continuous corners) with an optional soft
// shadow and an optional border drawn inside its edge, holding content with
// padding. The widget keeps room around the shape for the shadow. Without a
// shadow it is the plain surface of tinted notes and of white panels on the
// page background.

#include <optional>

#include <QColor>
#include <QMargins>
#include <QWidget>

#include "brand/painting.h"

namespace gorvan {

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
    // The visible shape, inside the room kept for the shadow.
    QRectF surfaceRect() const;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    Look m_look;
};

} // namespace gorvan
