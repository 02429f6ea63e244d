#pragma once

// A symbol drawn in white (or any colour) on a filled shape of a fixed side:
// a circle or a rounded square with continuous corners. Rows put one before
// their text as their icon.

#include <QColor>
#include <QString>
#include <QWidget>

namespace gorvan {

class MacSymbolBadge : public QWidget {
    Q_OBJECT
public:
    // A circle when `cornerRadius` is absent (negative), else a rounded square.
    MacSymbolBadge(QString symbol, double symbolSize, int symbolWeight, QColor symbolColor, QColor fill,
        double side, double cornerRadius = -1, QWidget* parent = nullptr);

    const QString& symbol() const { return m_symbol; }
    QColor fill() const { return m_fill; }
    bool isCircle() const { return m_cornerRadius < 0; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString m_symbol;
    double m_symbolSize;
    int m_symbolWeight;
    QColor m_symbolColor;
    QColor m_fill;
    double m_side;
    double m_cornerRadius;
};

} // namespace gorvan
