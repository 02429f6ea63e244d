/*
 * Builds a fixed-width menu bar panel and keeps it in step with the store. The constructor lays
 * out the header, the SOS button, the parent panel button, a divider, the main-window button and
 * the quit link once. It then connects the store's changed signal to follow(), which also runs at
 * once. follow() works out the mascot pose, caption and status pills again through the three
 * static helpers, shows or hides controls by pairing, and emits resized so the host can fit the
 * panel to sizeHint. Pills are created and destroyed as needed, while the buttons are kept and
 * only hidden.
 */
#include "screens/menu-bar-panel.h"

#include <QHBoxLayout>
#include <QShortcut>
#include <QVBoxLayout>

#include "GorvanMacVersion.h"
#include "app-state/app-store.h"
#include "brand/background.h"
#include "brand/brand.h"
#include "brand/filled-button.h"
#include "brand/link-button.h"
#include "brand/logo.h"
#include "brand/painting.h"
#include "brand/pimo-view.h"
#include "brand/status-pill.h"
#include "brand/theme.h"
#include "screens/screen-text.h"
#include "screens/store-actions.h"

namespace gorvan {

namespace {

struct Style {
    static constexpr int padding = 16;
    static constexpr int spacing = 12;
    static constexpr int headerSpacing = 10;
    static constexpr double mascotHeight = 64;
    static constexpr int titleSpacing = 4;
    static constexpr int titleBottom = 4;
    static constexpr double logoSize = 22;
    static constexpr QColor logoColor = YPBrand::navy;
    static QFont captionFont() { return YPBrand::font(13, YPBrand::bold); }
    static constexpr QColor captionColor = YPBrand::slate;
    static constexpr GVFilledStyle sos{YPBrand::coral, true, true};
    static constexpr const char* sosSymbol = "heart.fill";
    static constexpr GVFilledStyle parentPanel{YPBrand::teal, true, true};
    static constexpr GVFilledStyle showMainWindow{YPBrand::navy, true, true};
    static constexpr QColor quitColor = YPBrand::slate;
    static QColor dividerColor() { return ypOpacity(YPBrand::navy, 0.15); }
};

QString text(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

} // namespace

PimoPose MacMenuBarPanel::mascotPose(const MacAppStore& store)
{
    // The order decides the pose: with no child credentials the result is hej whatever else holds.
    // Pausing wins over an active daemon; for example, a paired, paused Mac with its daemon
    // running gets przytul.
    if (!store.childCreds())
        return PimoPose::hej;
    if (store.protectionPaused())
        return PimoPose::przytul;
    if (store.daemonActive())
        return PimoPose::ochrona;
    return PimoPose::zagadka;
}

QString MacMenuBarPanel::caption(const MacAppStore& store)
{
    if (const auto& creds = store.childCreds())
        return text("Chroniony komputer: ") + QString::fromStdString(creds->childLabel);
    return text("YoPimo dla macOS (") + QString::fromLatin1(appVersion) + text(")");
}

// Pausing is tested first in both the icon and the text. dnsBypassed only changes the text, and
// only when the Mac is neither paused nor active. The colour is green only for active and not
// paused; for example, paused with the daemon running gives the pause icon in amber.
MacMenuBarPanel::Status MacMenuBarPanel::status(const MacAppStore& store)
{
    Status look;
    look.icon = store.protectionPaused() ? text("pause.circle.fill")
        : store.daemonActive()           ? text("checkmark.shield.fill")
                                         : text("exclamationmark.triangle.fill");
    look.text = store.protectionPaused() ? text("Ochrona wstrzymana przez rodzica")
        : store.daemonActive()           ? text("Ochrona działa")
        : store.dnsBypassed()            ? text("Ochrona jest omijana")
                                         : text("Ochrona nie jest jeszcze włączona");
    look.color = store.daemonActive() && !store.protectionPaused() ? GVTheme::green : GVTheme::amber;
    return look;
}

MacMenuBarPanel::MacMenuBarPanel(MacAppStore& store, MacSceneCommands commands, QWidget* parent)
    : QWidget(parent)
    , m_store(store)
    , m_commands(std::move(commands))
{
    setObjectName(QStringLiteral("menuBarPanel"));
    setFixedWidth(panelWidth);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* background = new YPBackground;
    // Both the panel and its background are fixed at panelWidth, so the wrapped text's height can
    // be measured at one known width.
    background->setFixedWidth(panelWidth);
    outer->addWidget(background);

    m_layout = new QVBoxLayout(background);
    m_layout->setContentsMargins(Style::padding, Style::padding, Style::padding, Style::padding);
    m_layout->setSpacing(Style::spacing);

    auto* header = new QHBoxLayout;
    header->setSpacing(Style::headerSpacing);
    m_mascot = new PimoView(mascotPose(store), Style::mascotHeight);
    m_mascot->setObjectName(QStringLiteral("panelMascot"));
    header->addWidget(m_mascot, 0, Qt::AlignBottom);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(Style::titleSpacing);
    titles->setContentsMargins(0, 0, 0, Style::titleBottom);
    titles->addStretch(1);
    titles->addWidget(new YPLogo(Style::logoSize, Style::logoColor), 0, Qt::AlignLeft);
    m_caption = new MacText(caption(store), Style::captionFont(), Style::captionColor);
    m_caption->setObjectName(QStringLiteral("panelCaption"));
    titles->addWidget(m_caption);
    header->addLayout(titles, 1);
    m_layout->addLayout(header);

    // The SOS button starts without a title; follow() sets it from the store.
    m_sos = new GVFilledButton(QString(), Style::sos);
    m_sos->setObjectName(QStringLiteral("panelSOSButton"));
    m_sos->setIcon(text(Style::sosSymbol));
    connect(m_sos, &GVFilledButton::clicked, this, [this] { StoreActions::sendSOS(m_store); });
    m_layout->addWidget(m_sos);

    m_parentPanel = new GVFilledButton(text("Otwórz Panel Rodzica w przeglądarce"), Style::parentPanel);
    m_parentPanel->setObjectName(QStringLiteral("panelParentPanelButton"));
    connect(m_parentPanel, &GVFilledButton::clicked, this, [this] {
        if (m_commands.openParentPanel)
            m_commands.openParentPanel();
    });
    m_layout->addWidget(m_parentPanel);

    m_divider = new QWidget;
    m_divider->setObjectName(QStringLiteral("panelDivider"));
    m_divider->setFixedHeight(1);
    m_divider->setAutoFillBackground(true);
    QPalette dividerPalette = m_divider->palette();
    dividerPalette.setColor(QPalette::Window, Style::dividerColor());
    m_divider->setPalette(dividerPalette);
    m_layout->addWidget(m_divider);

    m_showMainWindow = new GVFilledButton(text("Pokaż główne okno YoPimo"), Style::showMainWindow);
    m_showMainWindow->setObjectName(QStringLiteral("panelShowMainWindowButton"));
    connect(m_showMainWindow, &GVFilledButton::clicked, this, [this] {
        if (m_commands.showMainWindow)
            m_commands.showMainWindow();
    });
    m_layout->addWidget(m_showMainWindow);

    m_quit = new GVLinkButton(text("Zakończ YoPimo"), std::nullopt, Style::quitColor);
    m_quit->setObjectName(QStringLiteral("panelQuitLink"));
    m_layout->addWidget(m_quit, 0, Qt::AlignHCenter);
    // The link and the shortcut share this check, which reads the credentials at the moment of the
    // press, not only at the last update.
    auto quit = [this] {
        // Only an unpaired Mac may quit: the link and its shortcut are there
        // only then.
        if (!m_store.childCreds() && m_commands.quit)
            m_commands.quit();
    };
    connect(m_quit, &GVLinkButton::clicked, this, quit);
    m_quitShortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q), this);
    // WindowShortcut makes Cmd+Q act only while the panel's window is active.
    m_quitShortcut->setContext(Qt::WindowShortcut);
    connect(m_quitShortcut, &QShortcut::activated, this, quit);

    // The connection is made before the first follow(), so no store change made in between is
    // missed.
    connect(&m_store, &MacAppStore::changed, this, &MacMenuBarPanel::follow);
    follow();
}

QSize MacMenuBarPanel::sizeHint() const
{
    // The height follows the content at the panel's width: long titles wrap.
    return QSize(panelWidth, layout()->totalHeightForWidth(panelWidth));
}

void MacMenuBarPanel::replacePill(YPStatusPill*& pill, const Status& look, const QString& objectName, int index)
{
    // An unchanged pill is kept, so a store change that leaves the look alone causes no widget
    // swap. Otherwise the old pill is taken out, hidden until deletion, and a new one is put at
    // the same index. Because pill is a reference, the member is updated.
    if (pill && pill->icon() == look.icon && pill->text() == look.text && pill->color() == look.color)
        return;
    if (pill) {
        m_layout->removeWidget(pill);
        pill->hide();
        pill->deleteLater();
    }
    pill = new YPStatusPill(look.icon, look.text, look.color);
    pill->setObjectName(objectName);
    m_layout->insertWidget(index, pill, 0, Qt::AlignLeft);
}

void MacMenuBarPanel::follow()
{
    const bool paired = m_store.childCreds().has_value();
    m_mascot->setPose(mascotPose(m_store));
    m_caption->setText(caption(m_store));

    // Safe to call on an absent pill. It sets the member back to null, so the next replacePill
    // creates a fresh one.
    auto drop = [this](YPStatusPill*& pill) {
        if (!pill)
            return;
        m_layout->removeWidget(pill);
        pill->hide();
        pill->deleteLater();
        pill = nullptr;
    };
    if (paired) {
        // Under the header: the state of protection, then the talk-to-parent element.
        replacePill(m_statusPill, status(m_store), QStringLiteral("panelStatusPill"), 1);
        const QString sosTitle = QString::fromStdString(StoreActions::sosButtonTitle(m_store));
        if (m_store.sosSent()) {
            m_sos->hide();
            // The pill is inserted at the hidden button's index, so it takes the button's place
            // below the status pill. If the same pill is already shown, nothing changes.
            replacePill(m_sosPill, Status{text("checkmark.circle.fill"), sosTitle, GVTheme::green},
                QStringLiteral("panelSOSPill"), m_layout->indexOf(m_sos));
        } else {
            drop(m_sosPill);
            m_sos->setText(sosTitle);
            // Disabled while an SOS is being sent, so one press sends one call.
            m_sos->setActionEnabled(!m_store.sosSending());
            m_sos->show();
        }
    } else {
        drop(m_statusPill);
        drop(m_sosPill);
        m_sos->hide();
    }
    // On a paired Mac the parent panel button, the quit link and its shortcut all go away
    // together.
    m_parentPanel->setVisible(!paired);
    m_quit->setVisible(!paired);
    m_quitShortcut->setEnabled(!paired);
    // updateGeometry makes layouts ask for sizeHint again, and resized tells the host to refit the
    // panel.
    updateGeometry();
    emit resized();
}

} // namespace gorvan
