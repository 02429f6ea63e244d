#include "screens/parent-mode-view.h"

#include <QTimer>
#include <QVBoxLayout>

#include "app-state/app-store.h"
#include "brand/back-toolbar-item.h"
#include "brand/step-page.h"
#include "screens/window-toolbar.h"

namespace gorvan {

MacParentModeView::MacParentModeView(MacAppStore& store, MacWindowToolbar* toolbar, QWidget* parent)
    : QWidget(parent)
    , m_store(store)
    , m_toolbar(toolbar)
    , m_layout(new QVBoxLayout(this))
{
    setObjectName(QStringLiteral("parentMode"));
    m_layout->setContentsMargins(0, 0, 0, 0);
    connect(&m_store, &MacAppStore::guardianChanged, this, &MacParentModeView::scheduleRender);
    connect(&m_store, &MacAppStore::childrenChanged, this, &MacParentModeView::scheduleRender);
    connect(&m_store, &MacAppStore::isBusyChanged, this, &MacParentModeView::scheduleRender);
    render();
}

void MacParentModeView::setScreen(Screen screen)
{
    m_screen = std::move(screen);
    scheduleRender();
}

void MacParentModeView::scheduleRender()
{
    if (m_renderScheduled)
        return;
    m_renderScheduled = true;
    QTimer::singleShot(0, this, [this] {
        m_renderScheduled = false;
        render();
    });
}

void MacParentModeView::render()
{
    auto* page = new GVStepPage;
    std::function<void()> back;
    if (!m_store.guardian()) {
        buildSignIn(page);
        back = [this] { signInBack(); };
    } else {
        switch (m_screen.kind) {
        case Screen::Kind::home: buildHome(page); break;
        case Screen::Kind::alerts: buildAlerts(page); break;
        case Screen::Kind::addChild: buildAddChild(page); break;
        default: buildHome(page); break;
        }
        if (m_screen == Screen::home())
            back = [this] { leaveParentMode(); };
        else
            back = [this] { goBack(); };
    }
    if (m_page) {
        m_layout->removeWidget(m_page);
        m_page->deleteLater();
    }
    m_page = page;
    m_layout->addWidget(page);
    if (m_toolbar)
        m_toolbar->setItem(backToolbarItem(std::move(back)));
}

void MacParentModeView::submitEmail() { }
void MacParentModeView::toggleRegister() { }
void MacParentModeView::signIn() { }
void MacParentModeView::openPasswordReset() { }
void MacParentModeView::signInBack() { }
void MacParentModeView::goBack() { }
void MacParentModeView::leaveParentMode() { }

void MacParentModeView::buildSignIn(GVStepPage*) { }

} // namespace gorvan
