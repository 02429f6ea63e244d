#pragma once

// Parent mode: for now only its title over the window's hidden back item, in
// place of the sign-in and the parent's home.

#include <QWidget>

namespace gorvan {

class MacAppStore;
class MacWindowToolbar;

class MacParentModeView : public QWidget {
    Q_OBJECT
public:
    explicit MacParentModeView(MacAppStore& store, MacWindowToolbar* toolbar = nullptr, QWidget* parent = nullptr);
};

} // namespace gorvan
