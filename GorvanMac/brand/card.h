#pragma once

// A content card: a white rounded surface with a soft shadow holding a
// leading-aligned column of content, 22 points in from its edges. The layout
// places the card itself; its face and shadow are painted on a layer under
// it, the shadow reaching beyond it.

#include <QWidget>

class QVBoxLayout;

namespace gorvan {

class GVCard : public QWidget {
    Q_OBJECT
public:
    explicit GVCard(double spacing = 14, QWidget* parent = nullptr);

    // The column the card's content goes into.
    QVBoxLayout* contentLayout() const { return m_layout; }
    void addWidget(QWidget* widget);
    // The visible card: the whole widget.
    QRectF cardRect() const;

private:
    QVBoxLayout* m_layout;
};

} // namespace gorvan
