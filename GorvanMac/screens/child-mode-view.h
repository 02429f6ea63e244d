#pragma once

// Child mode. Without child credentials it is the four-step pairing wizard;
// once the store holds them it shows one of the paired child's screens. The
// state below lives only as long as this view: leaving child mode and coming
// back starts again from the first step.
//
// Every face is drawn afresh from the view's state and the store's published
// fields; typed texts are kept here, not in the fields that show them.

#include <optional>

#include <QPointer>
#include <QString>
#include <QWidget>

#include "api/api-models.h"

class QVBoxLayout;

namespace gorvan {

class GVStepPage;
class MacAppStore;
class MacWindowToolbar;

class MacChildModeView : public QWidget {
    Q_OBJECT
public:
    enum class PairStep { welcome = 0, code = 1, pin = 2, name = 3 };
    // No step for a number outside 0 to 3.
    static std::optional<PairStep> pairStepFromRaw(int raw);

    enum class Screen { home, ready, pride, help, parentMenu, pause, unpair, uninstall };

    explicit MacChildModeView(MacAppStore& store, MacWindowToolbar* toolbar = nullptr, QWidget* parent = nullptr);

    PairStep pairStep() const { return m_pairStep; }
    Screen screen() const { return m_screen; }
    const QString& code() const { return m_code; }
    const QString& deviceName() const { return m_deviceName; }
    const QString& pin() const { return m_pin; }
    const QString& unpairPin() const { return m_unpairPin; }
    MacPauseDuration pauseDuration() const { return m_pauseDuration; }
    bool confirmUnpair() const { return m_confirmUnpair; }

    // Numeric characters of any script count; spaces, dashes and letters don't.
    int codeDigitCount() const;
    int pinDigitCount() const;

    // Moves between the paired screens and draws the new one. Leaving the
    // pause or unpair screen forgets the parent PIN typed there, so nobody
    // who comes to the keyboard later can use it.
    void setScreen(Screen screen);
    void setPairStep(PairStep step);

    // The page shown now (the wizard step or the paired screen).
    GVStepPage* page() const { return m_page; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    // Draws the face for the current state at the next turn of the event
    // loop; several changes in one turn draw once.
    void scheduleRender();
    void render();

    void wizardBack();
    void pairedBack();

    // Wizard (child-mode-view.cpp).
    void buildWizardStep(GVStepPage* page);
    // Home and ready (child-home-screens.cpp).
    void buildHome(GVStepPage* page);
    void buildReady(GVStepPage* page);
    // Pride, help and the parent menu (child-menu-screens.cpp).
    void buildPride(GVStepPage* page);
    void buildHelp(GVStepPage* page);
    void buildParentMenu(GVStepPage* page);
    // Pause, unpair and removal (child-pin-screens.cpp).
    void buildPause(GVStepPage* page);
    void buildUnpair(GVStepPage* page);
    void buildUninstall(GVStepPage* page);

    MacAppStore& m_store;
    QPointer<MacWindowToolbar> m_toolbar;
    QVBoxLayout* m_layout;
    GVStepPage* m_page = nullptr;
    bool m_renderScheduled = false;

    PairStep m_pairStep = PairStep::welcome;
    Screen m_screen = Screen::home;
    QString m_code;
    QString m_deviceName;
    QString m_pin;
    QString m_unpairPin;
    MacPauseDuration m_pauseDuration = MacPauseDuration::oneHour;
    bool m_confirmUnpair = false;
    // A PIN action under way: a second press must not spend another attempt.
    bool m_pinActionRunning = false;
};

} // namespace gorvan
