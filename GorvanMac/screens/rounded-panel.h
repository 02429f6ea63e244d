#pragma once

// A plain surface of a screen: a rounded rectangle (continuous corners) in
// one colour holding a leading-aligned column of content, padded evenly from
// its edges and stretched to the width it is given. No shadow: for tinted
// notes and for white panels on the page background.

#include <QColor>
#include <QWidget>

class QVBoxLayout;

namespace gorvan {

class MacRoundedPanel : public QWidget {
    Q_OBJECT
public:
    MacRoundedPanel(QColor fill, double radius, int padding, int spacing, QWidget* parent = nullptr);

    QColor fill() const { return m_fill; }
    // The column the panel's content goes into.
    QVBoxLayout* contentLayout() const { return m_layout; }
    void addWidget(QWidget* widget);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QColor m_fill;
    double m_radius;
    QVBoxLayout* m_layout;
};

} // namespace gorvan
