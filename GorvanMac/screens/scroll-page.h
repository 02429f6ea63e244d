#pragma once

// A vertical scroll view over the brand background: no frame, no fill of its
// own, never scrolling sideways. Its page takes the view's width and the
// height its content needs at that width, so the view scrolls only when the
// content is taller than the view.

#include <QScrollArea>
#include <QWidget>

namespace gorvan {

class MacScrollPage : public QWidget {
    Q_OBJECT
public:
    explicit MacScrollPage(QWidget* parent = nullptr);

    // Without this the narrowest layout's height would set the page's least
    // height, and the view would scroll at any width.
    QSize minimumSizeHint() const override;
};

// The view and its page; the content goes into the page's layout.
QScrollArea* makeScrollView(MacScrollPage* page, QWidget* parent = nullptr);

} // namespace gorvan
