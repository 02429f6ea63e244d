#pragma once

// Whether a card, row or tile shows its white face right up to its own
// edges, and its shadow beyond them: the layout places the face itself.

#include <functional>
#include <initializer_list>

#include <QColor>
#include <QImage>
#include <QWidget>
#include <gtest/gtest.h>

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

// Expects the rows `names`, each found by `find` in `window`, to stand flush
// with `header` (its left edge and width), `gap` points apart, each showing
// its face up to its own edges.
inline void expectRowsFlushUnder(QWidget* window, const QWidget* header, std::initializer_list<const char*> names,
    const std::function<const QWidget*(const char*)>& find, int gap)
{
    ASSERT_NE(header, nullptr);
    const QImage picture = window->grab().toImage();
    const int left = header->mapTo(window, QPoint(0, 0)).x();
    QRect above;
    for (const char* name : names) {
        SCOPED_TRACE(name);
        const QWidget* row = find(name);
        ASSERT_NE(row, nullptr);
        const QRect at(row->mapTo(window, QPoint(0, 0)), row->size());
        EXPECT_EQ(at.left(), left);
        EXPECT_EQ(at.width(), header->width());
        if (above.isValid()) {
            EXPECT_EQ(at.top() - above.bottom() - 1, gap);
        }
        EXPECT_TRUE(faceFillsItsWidget(picture, window, row));
        above = at;
    }
}

} // namespace gorvan::test
