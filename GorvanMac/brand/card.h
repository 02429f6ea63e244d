#pragma once

// A content card: a white rounded surface with a soft shadow holding a
// leading-aligned column of content, 22 points in from its edges.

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
    // The visible card, inside the room kept for its shadow.
    QRectF cardRect() const;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QVBoxLayout* m_layout;
};

} // namespace gorvan
