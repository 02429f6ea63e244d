#pragma once

// The child's screens over the real store on its fakes: a child-mode view in
// its own window with a toolbar, links recorded instead of opened, and
// helpers that act as a person would and let the redraw happen.

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QUrl>
#include <gtest/gtest.h>

#include "GorvanMac/app-state/store-fakes.h"
#include "brand/back-toolbar-item.h"
#include "brand/field.h"
#include "brand/step-page.h"
#include "screens/child-mode-view.h"
#include "screens/window-toolbar.h"

namespace gorvan::testing {

inline MacChildCredentials pairedCredentials(const std::string& childLabel = "Ola")
{
    return MacChildCredentials{"dev-1", std::string(MacAppStore::relayMarker), childLabel};
}

// Waits, with room to spare on a loaded machine, while the event loop runs.
template <class Condition>
bool eventually(Condition condition)
{
    return QTest::qWaitFor(condition, 60000);
}

// A started store with this Mac paired, in child mode.
inline MacAppStore& pairedStore(StoreHarness& h)
{
    MacAppStore& store = h.started();
    store.setMode(MacAppStore::Mode::child);
    store.setChildCreds(pairedCredentials());
    return store;
}

// Does `change` and waits until the view shows a new page.
inline bool redrawsAfter(MacChildModeView& view, const std::function<void()>& change)
{
    GVStepPage* before = view.page();
    change();
    return QTest::qWaitFor([&] { return view.page() != before && view.page()->isVisible(); }, 10000);
}

// Shows the view at `size` on the given screen.
inline void open(MacChildModeView& view, MacChildModeView::Screen screen, QSize size)
{
    view.resize(size);
    view.show();
    ASSERT_TRUE(redrawsAfter(view, [&] { view.setScreen(screen); }));
}

// A control of the page on show, by its objectName.
template <class T = QWidget>
T* find(const MacChildModeView& view, const char* objectName)
{
    return view.page()->findChild<T*>(QString::fromLatin1(objectName));
}

class ChildScreen {
public:
    explicit ChildScreen(std::optional<MacChildCredentials> credentials = std::nullopt,
        const std::function<void(StoreHarness&)>& prepare = {})
    {
        if (prepare)
            prepare(h);
        store = &h.started();
        store->setMode(MacAppStore::Mode::child);
        if (credentials)
            store->setChildCreds(*credentials);
        view = std::make_unique<MacChildModeView>(*store, &toolbar);
        view->setUrlOpener([this](const QUrl& url) { opened.push_back(url); });
        view->resize(720, 1100);
        view->show();
        settle();
    }

    // Lets a scheduled redraw happen.
    static void settle()
    {
        QApplication::processEvents();
        QApplication::processEvents();
    }

    GVStepPage* page() const { return view->page(); }
    QString pageName() const { return page()->objectName(); }

    // A widget of the page on display (the one being replaced does not count).
    template <class T = QWidget>
    T* find(const char* objectName) const
    {
        return page()->findChild<T*>(QString::fromLatin1(objectName));
    }

    GVField* field(const char* objectName) const { return find<GVField>(objectName); }

    // Puts the text in the field as if typed (digits of any script, also
    // beyond the basic plane, which key events cannot carry).
    void type(const char* objectName, const QString& text)
    {
        GVField* target = field(objectName);
        ASSERT_NE(target, nullptr) << objectName;
        target->lineEdit()->setText(text);
    }

    void click(const char* objectName)
    {
        auto* button = find<QAbstractButton>(objectName);
        ASSERT_NE(button, nullptr) << objectName;
        button->click();
        settle();
    }

    void pressReturn(const char* objectName)
    {
        GVField* target = field(objectName);
        ASSERT_NE(target, nullptr) << objectName;
        QTest::keyClick(target->lineEdit(), Qt::Key_Return);
        settle();
    }

    GVBackButton* backButton() const { return qobject_cast<GVBackButton*>(toolbar.item()); }

    void back()
    {
        GVBackButton* button = backButton();
        ASSERT_NE(button, nullptr);
        button->click();
        settle();
    }

    StoreHarness h;
    MacAppStore* store = nullptr;
    MacWindowToolbar toolbar;
    std::unique_ptr<MacChildModeView> view;
    std::vector<QUrl> opened;
};

} // namespace gorvan::testing
