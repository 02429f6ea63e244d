#pragma once

// Whether a card, row or tile shows its white face right up to its own
// edges: the layout places the face itself, its shadow reaching beyond.

#include <QColor>
#include <QImage>
#include <QWidget>

namespace gorvan::test {

// `picture` is `window` grabbed at scale 1. Probes 3 points inside the left
// and right edges, half-way down, where the corners no longer round.
inline bool faceFillsItsWidget(const QImage& picture, const QWidget* window, const QWidget* widget)
{
    const QPoint topLeft = widget->mapTo(window, QPoint(0, 0));
    const int y = topLeft.y() + widget->height() / 2;
    for (const int x : {topLeft.x() + 3, topLeft.x() + widget->width() - 4})
        if (QColor(picture.pixel(x, y)).lightness() < 250)
            return false;
    return true;
}

} // namespace gorvan::test
