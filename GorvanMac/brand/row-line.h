#pragma once

// The line that checklist rows and choice rows share: a square badge at the
// leading edge, a title with an optional detail under it, a gap of at least
// 8 points and an optional trailing item, 14 points apart inside 14 points of
// padding. The text takes the width it needs up to what the line leaves it,
// and everything stands centred on the row's middle.

#include <optional>

#include <QFont>
#include <QRectF>
#include <QSizeF>
#include <QString>

namespace gorvan {

struct YPRowLine {
    double badgeSide = 0;
    QString title;
    QFont titleFont;
    std::optional<QString> detail;
    QFont detailFont;
    // The trailing item's size; none leaves the gap as the last thing.
    std::optional<QSizeF> trailing;

    struct Geometry {
        QRectF badge;
        QRectF title;
        QRectF detail;  // empty without a detail
        QRectF trailing;  // empty without a trailing item
    };

    // The narrowest row that still leaves the text some room.
    int minimumWidth() const;
    // The height of a row `rowWidth` wide, padding included.
    double height(double rowWidth) const;
    Geometry place(const QRectF& row) const;

private:
    double textWidthFor(double rowWidth) const;
    double columnHeight(double textWidth) const;
};

} // namespace gorvan
