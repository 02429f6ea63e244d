#pragma once

// The page background: cream with a teal glow from the top centre and an
// amber glow from the bottom-leading corner. Screens lay their content on it.

#include <QWidget>

namespace gorvan {

class YPBackground : public QWidget {
    Q_OBJECT
public:
    explicit YPBackground(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent*) override;
};

} // namespace gorvan
