#pragma once

// The page of a wizard step: a centred column, at most 480 points wide, of
// the step's content 20 points apart.

#include <QWidget>

class QVBoxLayout;

namespace gorvan {

class GVStepPage : public QWidget {
    Q_OBJECT
public:
    static constexpr int maxContentWidth = 480;

    explicit GVStepPage(QWidget* parent = nullptr);

    QVBoxLayout* contentLayout() const { return m_layout; }
    void addWidget(QWidget* widget);
    QWidget* column() const { return m_column; }

private:
    QWidget* m_column;
    QVBoxLayout* m_layout;
};

} // namespace gorvan
