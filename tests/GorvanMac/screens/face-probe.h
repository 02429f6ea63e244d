#pragma once

// Whether a card, row or tile shows its white face right up to its own
// edges, and its shadow beyond them: the layout places the face itself.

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

// Whether the shadow shows beyond `widget`: 3 points outside its left and
// right edges, half-way down, `picture` is darker than `page`, the flat colour
// behind it.
inline bool shadowShowsBeyond(const QImage& picture, const QWidget* window, const QWidget* widget, const QColor& page)
{
    const QPoint topLeft = widget->mapTo(window, QPoint(0, 0));
    const int y = topLeft.y() + widget->height() / 2;
    for (const int x : {topLeft.x() - 3, topLeft.x() + widget->width() + 2})
        if (QColor(picture.pixel(x, y)).lightness() >= page.lightness())
            return false;
    return true;
}

} // namespace gorvan::test
