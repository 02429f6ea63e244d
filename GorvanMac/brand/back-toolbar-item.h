#pragma once

// The window toolbar's back button, "Wstecz" with a left chevron. Every
// screen shows it so the toolbar keeps one layout; without a back action it
// is invisible and disabled but still takes its place.

#include <functional>

#include <QAbstractButton>

namespace gorvan {

class GVBackButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit GVBackButton(std::function<void()> back, QWidget* parent = nullptr);

    bool hasBack() const { return static_cast<bool>(m_back); }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    std::function<void()> m_back;
};

// The back item for a screen's toolbar; `back` runs on a press when given.
GVBackButton* backToolbarItem(std::function<void()> back, QWidget* parent = nullptr);

} // namespace gorvan
