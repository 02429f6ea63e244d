#pragma once

// A signed-in parent over the real store on its fakes, and the parent mode
// view on top. Widgets are looked up on the page drawn now: a redraw leaves
// the old page behind until the event loop deletes it.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QTest>

#include "GorvanMac/app-state/store-fakes.h"
#include "api/api-models.h"
#include "app-state/app-store.h"
#include "brand/step-page.h"
#include "screens/parent-mode-view.h"

namespace gorvan::testing {

inline MacDeviceSummary device(std::string id, std::string childId, std::string name,
    std::string syncState = "applied")
{
    MacDeviceSummary device;
    device.id = std::move(id);
    device.childId = std::move(childId);
    device.name = std::move(name);
    device.syncState = std::move(syncState);
    return device;
}

inline MacChild child(std::string id, std::string label, std::vector<MacDeviceSummary> devices = {})
{
    return MacChild{std::move(id), std::move(label), std::move(devices)};
}

inline MacAlert alert(std::string id, std::string title, std::string message)
{
    MacAlert alert;
    alert.id = std::move(id);
    alert.title = std::move(title);
    alert.message = std::move(message);
    alert.kind = "tamper";
    alert.severity = "high";
    alert.createdAt = timestampFromUnix(1767250000);
    return alert;
}

class SignedInParent {
public:
    // `prepare` sets the harness up before the store is made (a stored
    // cookie, the client of the screens' own calls).
    explicit SignedInParent(const std::function<void(StoreHarness&)>& prepare = {})
        : store(startedAfter(h, prepare))
    {
        store.setMode(MacAppStore::Mode::parent);
        store.setGuardian(MacGuardian{"g-1", "rodzic@example.com"});
    }

    // The view, made on first use so that tests can set the store up first.
    MacParentModeView& view()
    {
        if (!m_view) {
            m_view = std::make_unique<MacParentModeView>(store);
            m_view->resize(720, 900);
            m_view->show();
        }
        settle();
        return *m_view;
    }

    // Moves to a screen and lets it draw.
    MacParentModeView& at(MacParentModeView::Screen screen)
    {
        view().setScreen(std::move(screen));
        settle();
        return *m_view;
    }

    // Runs the redraws the view has scheduled.
    static void settle()
    {
        for (int round = 0; round < 3; ++round)
            QCoreApplication::processEvents();
    }

    template <class W>
    W* find(const QString& name)
    {
        return view().page()->findChild<W*>(name);
    }

    // Waits (generously) until the condition holds, running the event loop.
    template <class F>
    static bool waitFor(F condition)
    {
        return QTest::qWaitFor(condition, 30000);
    }

    void clickOn(QWidget* widget)
    {
        ASSERT_NE(widget, nullptr);
        QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
        settle();
    }

    // The root view drops the parent view when the parent leaves parent mode.
    void dropView() { m_view.reset(); }

    StoreHarness h;
    MacAppStore& store;

private:
    static MacAppStore& startedAfter(StoreHarness& h, const std::function<void(StoreHarness&)>& prepare)
    {
        if (prepare)
            prepare(h);
        return h.started();
    }

    std::unique_ptr<MacParentModeView> m_view;
};

} // namespace gorvan::testing
