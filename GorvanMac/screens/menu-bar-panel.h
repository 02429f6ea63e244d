#pragma once

// The panel that drops down from the app's icon in the menu bar: the mascot
// and the wordmark with a caption, then, on a paired Mac, the state of
// protection and the talk-to-parent button; on an unpaired one the parent
// panel link. Below a divider: back to the main window and, only while the
// Mac holds no child credentials, quitting the app. A paired Mac offers no
// way to quit.

#include <QColor>
#include <QString>
#include <QWidget>

class QShortcut;
class QVBoxLayout;

#include "brand/pimo-pose.h"
#include "screens/scene-commands.h"

namespace gorvan {

class GVFilledButton;
class GVLinkButton;
class MacAppStore;
class MacText;
class PimoView;
class YPStatusPill;

class MacMenuBarPanel : public QWidget {
    Q_OBJECT
public:
    static constexpr int panelWidth = 300;

    // The state of protection as the pill shows it.
    struct Status {
        QString icon;
        QString text;
        QColor color;
        bool operator==(const Status&) const = default;
    };

    MacMenuBarPanel(MacAppStore& store, MacSceneCommands commands, QWidget* parent = nullptr);

    static PimoPose mascotPose(const MacAppStore& store);
    static QString caption(const MacAppStore& store);
    static Status status(const MacAppStore& store);

    PimoView* mascot() const { return m_mascot; }
    MacText* captionText() const { return m_caption; }
    // Present only on a paired Mac.
    YPStatusPill* statusPill() const { return m_statusPill; }
    // The talk-to-parent button, or the pill that replaces it once the call went.
    GVFilledButton* sosButton() const { return m_sos; }
    YPStatusPill* sosPill() const { return m_sosPill; }
    GVFilledButton* parentPanelButton() const { return m_parentPanel; }
    GVFilledButton* showMainWindowButton() const { return m_showMainWindow; }
    GVLinkButton* quitLink() const { return m_quit; }

    QSize sizeHint() const override;

signals:
    // The panel's height followed its content.
    void resized();

private:
    void follow();
    void replacePill(YPStatusPill*& pill, const Status& look, const QString& objectName, int index);

    MacAppStore& m_store;
    MacSceneCommands m_commands;
    QVBoxLayout* m_layout;
    PimoView* m_mascot;
    MacText* m_caption;
    YPStatusPill* m_statusPill = nullptr;
    GVFilledButton* m_sos;
    YPStatusPill* m_sosPill = nullptr;
    GVFilledButton* m_parentPanel;
    QWidget* m_divider;
    GVFilledButton* m_showMainWindow;
    GVLinkButton* m_quit;
    QShortcut* m_quitShortcut;
};

} // namespace gorvan
