#pragma once

// The store's two windows as Qt Widgets windows: the shield, frameless over
// the whole main screen, and the praise window, a small titled window with an
// empty title. Both stay on top of ordinary windows and are only hidden when
// ordered out, never deleted on close.
//
// Windows that stay on top stack here by which was raised last, while the
// original platform stacks them by level (shield 1000, praise 3). So every
// raise is followed by raising the visible overlay windows of higher levels
// again, lowest first: the shield stays above the praise window whichever was
// shown last. The topmost visible overlay window gets the keyboard.

#include <functional>
#include <memory>
#include <vector>

#include <QPointer>
#include <QWidget>

#include "app-state/app-dependencies.h"

namespace gorvan {

class QtWindowHost final : public WindowHost {
public:
    enum class Overlay { shield, praise };
    static constexpr int shieldLevel = 1000;
    static constexpr int praiseLevel = 3;

    // Makes the content of a new window (the shield view, the praise
    // pop-up); without one the windows stay empty.
    using ContentFactory = std::function<QWidget*(Overlay)>;

    explicit QtWindowHost(ContentFactory content = {});

    std::optional<ScreenRect> mainScreenFrame() override;
    std::optional<ScreenRect> mainScreenVisibleFrame() override;
    std::unique_ptr<OverlayWindow> createShieldWindow(const ScreenRect& frame) override;
    std::unique_ptr<OverlayWindow> createPraiseWindow(const ScreenRect& frame) override;
    void activateIgnoringOtherApps() override;

    // The overlay windows alive, lowest level first (equal levels in the order made).
    std::vector<QWidget*> windows() const;

    struct Registry;

private:
    std::unique_ptr<OverlayWindow> create(Overlay overlay, const ScreenRect& frame);

    ContentFactory m_content;
    std::shared_ptr<Registry> m_registry;
};

} // namespace gorvan
