#pragma once

// Child mode: for now only its title over the window's hidden back item, in
// place of the pairing wizard and the child's home.

#include <QWidget>

namespace gorvan {

class MacAppStore;
class MacWindowToolbar;

class MacChildModeView : public QWidget {
    Q_OBJECT
public:
    explicit MacChildModeView(MacAppStore& store, MacWindowToolbar* toolbar = nullptr, QWidget* parent = nullptr);
};

} // namespace gorvan
