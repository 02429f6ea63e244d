#pragma once

// The wordmark: "Yo" in the greeting colour and "Pimo" in teal, set in heavy
// Nunito with a soft navy shadow under the letters.

#include <QColor>
#include <QWidget>

#include "brand/brand.h"

namespace gorvan {

class YPLogo : public QWidget {
    Q_OBJECT
public:
    explicit YPLogo(double size = 34, QColor yoColor = YPBrand::navy, QWidget* parent = nullptr);

    double size() const { return m_size; }
    QColor yoColor() const { return m_yoColor; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    struct Style;
    double m_size;
    QColor m_yoColor;
};

} // namespace gorvan
