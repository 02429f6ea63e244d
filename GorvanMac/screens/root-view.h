#pragma once

// The main window's content: up to three banners (the announcement, an
// error, a confirmation) over the screen of the store's mode, in a column at
// most 720 points wide, centred and scrolled, on the brand background.
// The mode's screen is made anew when the mode changes and kept while it
// stays, so a screen keeps its own state only as long as its mode.

#include <optional>

#include <QWidget>

#include "app-state/app-store.h"

class QScrollArea;
class QVBoxLayout;

namespace gorvan {

class GVBanner;
class MacWindowToolbar;

class MacRootView : public QWidget {
    Q_OBJECT
public:
    static constexpr int maxColumnWidth = 720;

    explicit MacRootView(MacAppStore& store, QWidget* parent = nullptr);

    // The back item of the screen on display, for the window's toolbar.
    MacWindowToolbar& toolbar() const { return *m_toolbar; }
    // The banners on display, in their order on screen.
    GVBanner* notificationBanner() const { return m_banners[notification]; }
    GVBanner* errorBanner() const { return m_banners[error]; }
    GVBanner* confirmationBanner() const { return m_banners[confirmation]; }
    // The screen of the current mode, and the column it stands in.
    QWidget* modeScreen() const { return m_screen; }
    QWidget* column() const { return m_column; }
    QScrollArea* scrollArea() const { return m_scroll; }

private:
    enum Banner { notification, error, confirmation, bannerCount };

    void showBanners();
    void showBanner(Banner which, GVBanner* banner);
    void showModeScreen();

    MacAppStore& m_store;
    MacWindowToolbar* m_toolbar;
    QScrollArea* m_scroll;
    QWidget* m_column;
    QVBoxLayout* m_columnLayout;
    GVBanner* m_banners[bannerCount] = {};
    QWidget* m_screen = nullptr;
    std::optional<MacAppStore::Mode> m_screenMode;
};

} // namespace gorvan
