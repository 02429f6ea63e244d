/*
 * Builds a scrolled page on the brand background whose centred column holds up to three banners
 * above the current mode's screen. All three store message signals run showBanners, which compares
 * each message with the banner on display and replaces it only when its title or text changed, or
 * removes it when the message is gone. A mode change runs showModeScreen, which builds a new
 * screen only when the mode differs from the one the current screen was built for. Both run once
 * at construction so the store's current state shows at once.
 */
#include "screens/root-view.h"

#include <QHBoxLayout>
#include <QScrollArea>
#include <QVBoxLayout>

#include "brand/background.h"
#include "brand/banner.h"
#include "brand/brand.h"
#include "brand/face-layer.h"
#include "brand/theme.h"
#include "screens/child-mode-view.h"
#include "screens/parent-mode-view.h"
#include "screens/role-chooser-view.h"
#include "screens/scroll-page.h"
#include "screens/window-toolbar.h"

namespace gorvan {

namespace {

struct Style {
    static constexpr int spacing = 16;
    static constexpr int marginX = 32;
    static constexpr int marginY = 24;

    // The look of one banner kind: icon symbol name, colour, close-button title and object name.
    struct Banner {
        const char* icon;
        QColor color;
        const char* buttonTitle;
        const char* objectName;
    };
    static constexpr Banner notification{"bell.badge.fill", YPBrand::navy, "Zamknij", "notificationBanner"};
    static constexpr Banner error{"exclamationmark.triangle.fill", GVTheme::red, "Ukryj", "errorBanner"};
    static constexpr Banner confirmation{"checkmark", GVTheme::green, "OK", "confirmationBanner"};
};

// fromStdString reads the store's std::string as UTF-8.
QString qstring(const std::string& text)
{
    return QString::fromStdString(text);
}

GVBanner* makeBanner(const Style::Banner& style, std::optional<QString> title, const QString& text)
{
    auto* banner = new GVBanner(QString::fromLatin1(style.icon), style.color, std::move(title), text,
        QString::fromUtf8(style.buttonTitle));
    banner->setObjectName(QString::fromLatin1(style.objectName));
    return banner;
}

// A null banner never matches, so a message with no banner on display always gets one.
bool shows(const GVBanner* banner, const std::optional<QString>& title, const QString& text)
{
    return banner && banner->title() == title && banner->text() == text;
}

} // namespace

MacRootView::MacRootView(MacAppStore& store, QWidget* parent)
    : QWidget(parent)
    , m_store(store)
    , m_toolbar(new MacWindowToolbar(this))
{
    setObjectName(QStringLiteral("rootView"));
    auto* background = new YPBackground(this);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(background);

    auto* page = new MacScrollPage;
    page->setObjectName(QStringLiteral("rootPage"));
    // Its margins leave room for the shadows of the cards and rows that
    // reach the column's edges.
    YPFaceLayer::markHost(page);
    m_scroll = makeScrollView(page, background);
    m_scroll->setObjectName(QStringLiteral("rootScroll"));
    auto* backgroundLayout = new QVBoxLayout(background);
    backgroundLayout->setContentsMargins(0, 0, 0, 0);
    backgroundLayout->addWidget(m_scroll);

    auto* pageLayout = new QHBoxLayout(page);
    pageLayout->setContentsMargins(Style::marginX, Style::marginY, Style::marginX, Style::marginY);
    pageLayout->setSpacing(0);
    // The column takes the room up to its maximum width first; what is left
    // goes to both sides alike, so a wide window centres it.
    pageLayout->addSpacerItem(new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Minimum));
    // The column stops at 720 wide; the spacers on both sides share the rest.
    m_column = new QWidget;
    m_column->setObjectName(QStringLiteral("rootColumn"));
    m_column->setMaximumWidth(maxColumnWidth);
    QSizePolicy columnPolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    columnPolicy.setHeightForWidth(true);
    m_column->setSizePolicy(columnPolicy);
    // AlignTop keeps a short column at the top of the page instead of centring it vertically.
    pageLayout->addWidget(m_column, 0, Qt::AlignTop);
    pageLayout->addSpacerItem(new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Minimum));
    m_columnLayout = new QVBoxLayout(m_column);
    m_columnLayout->setContentsMargins(0, 0, 0, 0);
    m_columnLayout->setSpacing(Style::spacing);

    connect(&m_store, &MacAppStore::remoteNotifChanged, this, &MacRootView::showBanners);
    connect(&m_store, &MacAppStore::errorMessageChanged, this, &MacRootView::showBanners);
    connect(&m_store, &MacAppStore::bannerMessageChanged, this, &MacRootView::showBanners);
    connect(&m_store, &MacAppStore::modeChanged, this, &MacRootView::showModeScreen);
    // Run once so messages and a mode already in the store appear without waiting for a signal.
    showBanners();
    showModeScreen();
}

void MacRootView::showBanners()
{
    if (const auto& note = m_store.remoteNotif()) {
        const std::optional<QString> title = qstring(note->title);
        const QString text = qstring(note->body);
        // An unchanged message keeps its banner, so a repeated signal does not rebuild it.
        if (!shows(m_banners[notification], title, text)) {
            // Closing only clears the message in the store; the banner goes when showBanners finds
            // the message gone.
            auto* banner = makeBanner(Style::notification, title, text);
            // The store reported the announcement as seen when it came.
            connect(banner, &GVBanner::closeRequested, this, [this] { m_store.setRemoteNotif(std::nullopt); });
            showBanner(notification, banner);
        }
    } else {
        showBanner(notification, nullptr);
    }

    if (const auto& message = m_store.errorMessage()) {
        // Error and confirmation banners have no title, so they are compared with an empty title.
        if (!shows(m_banners[error], std::nullopt, qstring(*message))) {
            auto* banner = makeBanner(Style::error, std::nullopt, qstring(*message));
            connect(banner, &GVBanner::closeRequested, this, [this] { m_store.setErrorMessage(std::nullopt); });
            showBanner(error, banner);
        }
    } else {
        showBanner(error, nullptr);
    }

    if (const auto& message = m_store.bannerMessage()) {
        if (!shows(m_banners[confirmation], std::nullopt, qstring(*message))) {
            auto* banner = makeBanner(Style::confirmation, std::nullopt, qstring(*message));
            connect(banner, &GVBanner::closeRequested, this, [this] { m_store.setBannerMessage(std::nullopt); });
            showBanner(confirmation, banner);
        }
    } else {
        showBanner(confirmation, nullptr);
    }
}

// Replaces the banner of one kind; nullptr only removes the old one.
void MacRootView::showBanner(Banner which, GVBanner* banner)
{
    if (GVBanner* old = m_banners[which]) {
        m_columnLayout->removeWidget(old);
        old->hide();
        // deleteLater rather than delete: destruction waits for the event loop, so code still
        // running on the old banner can finish.
        old->deleteLater();
    }
    m_banners[which] = banner;
    if (!banner)
        return;
    // Banners stand in their fixed order above the mode's screen.
    int index = 0;
    // The index is the number of earlier kinds on display: with only the error banner shown, a
    // confirmation goes to index 1. The mode screen, added at the end, stays below all banners.
    for (int i = 0; i < which; ++i)
        if (m_banners[i])
            ++index;
    m_columnLayout->insertWidget(index, banner);
}

void MacRootView::showModeScreen()
{
    const MacAppStore::Mode mode = m_store.mode();
    // m_screen is null before the first screen, so the first call always builds one.
    if (m_screen && m_screenMode == mode)
        return;
    if (m_screen) {
        m_columnLayout->removeWidget(m_screen);
        m_screen->hide();
        m_screen->deleteLater();
    }
    switch (mode) {
    case MacAppStore::Mode::chooser:
        // Each screen gets the store and the shared toolbar; the chooser puts its hidden back item
        // there.
        m_screen = new MacRoleChooserView(m_store, m_toolbar);
        break;
    case MacAppStore::Mode::child:
        m_screen = new MacChildModeView(m_store, m_toolbar);
        break;
    case MacAppStore::Mode::parent:
        m_screen = new MacParentModeView(m_store, m_toolbar);
        break;
    }
    // Recorded so a later modeChanged with the same mode keeps the screen and its state.
    m_screenMode = mode;
    m_columnLayout->addWidget(m_screen);
}

} // namespace gorvan
