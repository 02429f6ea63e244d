#pragma once

// What covers the screen while the child must not use the Mac (the day's
// screen time is used up, or the parent or a schedule locks it): why, and
// three things to do instead: log 30 minutes of sport, ask for more time, ask
// the parent for a talk. Nothing here closes it; it goes when the store hides
// its window.

#include <QWidget>

class QHBoxLayout;

namespace gorvan {

class GVFilledButton;
class MacAppStore;
class MacText;
class PimoView;
class YPStatusPill;

class MacPauseShieldOverlayView : public QWidget {
    Q_OBJECT
public:
    explicit MacPauseShieldOverlayView(MacAppStore& store, QWidget* parent = nullptr);

    PimoView* mascot() const { return m_mascot; }
    MacText* title() const { return m_title; }
    GVFilledButton* sportButton() const { return m_sport; }
    GVFilledButton* moreTimeButton() const { return m_moreTime; }
    // The talk-to-parent button, replaced by the pill once the call went.
    GVFilledButton* sosButton() const { return m_sos; }
    YPStatusPill* sosPill() const { return m_sosPill; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    void follow();
    void showSOSPill(bool shown);

    MacAppStore& m_store;
    PimoView* m_mascot;
    MacText* m_title;
    GVFilledButton* m_sport;
    GVFilledButton* m_moreTime;
    GVFilledButton* m_sos;
    YPStatusPill* m_sosPill = nullptr;
    QHBoxLayout* m_actions;
};

} // namespace gorvan
