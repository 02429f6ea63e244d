#include "screens/child-mode-view.h"

#include <QTimer>
#include <QVBoxLayout>

#include "app-state/app-store.h"
#include "brand/back-toolbar-item.h"
#include "brand/step-page.h"
#include "screens/window-toolbar.h"

namespace gorvan {

std::optional<MacChildModeView::PairStep> MacChildModeView::pairStepFromRaw(int raw)
{
    if (raw < 0 || raw > 3)
        return std::nullopt;
    return static_cast<PairStep>(raw);
}

MacChildModeView::MacChildModeView(MacAppStore& store, MacWindowToolbar* toolbar, QWidget* parent)
    : QWidget(parent)
    , m_store(store)
    , m_toolbar(toolbar)
    , m_layout(new QVBoxLayout(this))
{
    setObjectName(QStringLiteral("childMode"));
    m_layout->setContentsMargins(0, 0, 0, 0);
    connect(&m_store, &MacAppStore::childCredsChanged, this, &MacChildModeView::scheduleRender);
    connect(&m_store, &MacAppStore::isBusyChanged, this, &MacChildModeView::scheduleRender);
    render();
}

int MacChildModeView::codeDigitCount() const
{
    return 0;
}

int MacChildModeView::pinDigitCount() const
{
    return 0;
}

void MacChildModeView::setScreen(Screen screen)
{
    m_screen = screen;
    scheduleRender();
}

void MacChildModeView::setPairStep(PairStep step)
{
    m_pairStep = step;
    scheduleRender();
}

void MacChildModeView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
}

void MacChildModeView::scheduleRender()
{
    if (m_renderScheduled)
        return;
    m_renderScheduled = true;
    QTimer::singleShot(0, this, [this] {
        m_renderScheduled = false;
        render();
    });
}

void MacChildModeView::render()
{
    auto* page = new GVStepPage;
    if (!m_store.childCreds()) {
        buildWizardStep(page);
    } else {
        switch (m_screen) {
        case Screen::home: buildHome(page); break;
        case Screen::ready: buildReady(page); break;
        case Screen::pride: buildPride(page); break;
        case Screen::help: buildHelp(page); break;
        case Screen::parentMenu: buildParentMenu(page); break;
        case Screen::pause: buildPause(page); break;
        case Screen::unpair: buildUnpair(page); break;
        case Screen::uninstall: buildUninstall(page); break;
        }
    }
    if (m_page) {
        m_layout->removeWidget(m_page);
        m_page->deleteLater();
    }
    m_page = page;
    m_layout->addWidget(page);

    if (m_toolbar) {
        std::function<void()> back;
        if (!m_store.childCreds())
            back = [this] { wizardBack(); };
        else if (m_screen != Screen::home)
            back = [this] { pairedBack(); };
        m_toolbar->setItem(backToolbarItem(std::move(back)));
    }
}

void MacChildModeView::wizardBack()
{
}

void MacChildModeView::pairedBack()
{
}

void MacChildModeView::buildWizardStep(GVStepPage*)
{
}

} // namespace gorvan
