#pragma once

// The symbols the app shows beside its texts ("lock.fill", "checkmark",
// "pawprint.fill", ...): our own drawings on a 24-unit grid, named as the
// screens name them, drawn at a font size and weight like a glyph. A name
// without a drawing shows a plain dot, so a screen never shows a hole.

#include <QColor>
#include <QPointF>
#include <QString>

class QPainter;

namespace gorvan {

// The side of the square a symbol fills at font size `size`.
double ypSymbolExtent(double size);
bool ypHasSymbol(const QString& name);
// Draws the symbol centred on `center`; `weight` (400 regular to 900 black)
// sets the thickness of its lines.
void ypPaintSymbol(QPainter& painter, const QString& name, QPointF center, double size, int weight,
    const QColor& color);

} // namespace gorvan
