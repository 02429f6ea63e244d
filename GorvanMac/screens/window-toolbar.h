#pragma once

// The items a screen shows on its window's toolbar. The screen on display
// puts its back item here whenever its back action changes; the window shows
// the row of items in its toolbar. Without a window (tests, the preview tool)
// the row stays off screen.

#include <QObject>
#include <QPointer>
#include <QWidget>

class QHBoxLayout;

namespace gorvan {

class MacWindowToolbar : public QObject {
    Q_OBJECT
public:
    explicit MacWindowToolbar(QObject* parent = nullptr);
    ~MacWindowToolbar() override;

    // Replaces the item shown; the toolbar takes it and deletes the one before.
    void setItem(QWidget* item);
    QWidget* item() const { return m_item; }
    // The row the window places in its toolbar (the window then owns it).
    QWidget* row() const { return m_row; }

signals:
    void itemChanged(QWidget* item);

private:
    QPointer<QWidget> m_row;
    QHBoxLayout* m_layout;
    QPointer<QWidget> m_item;
};

} // namespace gorvan
