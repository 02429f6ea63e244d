// The parent's home, the alerts and the form for a new child. Log-out and
// marking the alerts read are the two calls the screens send themselves,
// straight through the service client's request core with the parent's
// session cookie; every other change goes through the store.

#include "screens/parent-mode-view.h"

#include <algorithm>
#include <array>
#include <memory>
#include <string>

#include <QHBoxLayout>
#include <QPointer>
#include <QVBoxLayout>

#include "api/account-storage.h"
#include "api/api-client.h"
#include "api/parent-endpoints.h"
#include "app-state/action-texts.h"
#include "app-state/app-store.h"
#include "app-state/worker.h"
#include "brand/brand.h"
#include "brand/card.h"
#include "brand/choice-row.h"
#include "brand/field.h"
#include "brand/link-button.h"
#include "brand/logo.h"
#include "brand/parent-panel.h"
#include "brand/pimo-view.h"
#include "brand/primary-button.h"
#include "brand/step-header.h"
#include "brand/step-page.h"
#include "screens/screen-text.h"
#include "screens/symbol-badge.h"

namespace gorvan {

namespace {

// Drawing constants for the home, alerts and add-child screens; every member is static, so the
// struct holds no state and is never instantiated.
struct Style {
    // Home header.
    static constexpr int headerSpacing = 14;
    static constexpr double mascotHeight = 110;
    static constexpr int titleSpacing = 4;
    static constexpr int titleBottom = 8;
    static constexpr double logoSize = 22;
    static constexpr QColor logoColor = YPBrand::navy;
    static QFont titleFont() { return YPBrand::font(32, YPBrand::black); }
    static constexpr QColor titleColor = YPBrand::navy;
    static QFont emailFont() { return YPBrand::font(15, YPBrand::semibold); }
    static constexpr QColor emailColor = YPBrand::slate;

    static constexpr int rowSpacing = 10;
    // A child's row colour by its place in the list.
    static constexpr std::array<QColor, 4> childColors{YPBrand::teal, YPBrand::violet, YPBrand::amber, YPBrand::green};
    static constexpr QColor alertsColor = YPBrand::coral;
    static constexpr QColor addChildColor = YPBrand::navy;

    static constexpr int linkSpacing = 22;
    static constexpr int linksTop = 4;
    static constexpr QColor panelLinkColor = YPBrand::darkTeal;
    static constexpr QColor logOutColor = YPBrand::slate;

    // Alerts.
    static constexpr double cardSpacing = 14;
    static constexpr int alertSpacing = 12;
    static constexpr int alertTextSpacing = 2;
    static constexpr double alertIconSide = 30;
    static constexpr double alertSymbolSize = 14;
    static constexpr QColor alertIconColor = YPBrand::coral;
    static QFont alertTitleFont() { return YPBrand::font(16, YPBrand::heavy); }
    static constexpr QColor alertTitleColor = YPBrand::ink;
    static QFont alertMessageFont() { return YPBrand::font(14, YPBrand::semibold); }
    static constexpr QColor alertMessageColor = YPBrand::slate;

    // Add child.
    static constexpr double addChildMascotHeight = 120;
    static constexpr QColor buttonColor = YPBrand::teal;
};

// Goes into the store's error field when the typed name is only spaces and tabs; submitNewChild
// then returns without starting any store call.
constexpr const char* blankChildName = "Wpisz imię dziecka.";

QString qstring(const std::string& text)
{
    return QString::fromStdString(text);
}

// Builds a GVChoiceRow and names it for lookup. The icon is read as Latin-1 and the object name as
// UTF-8. The alerts row and the add-child row of the home screen use it; child rows are built
// directly because their names carry the child's id.
GVChoiceRow* choiceRow(const char* objectName, const char* icon, const QString& title,
    std::optional<QString> subtitle, QColor color)
{
    auto* row = new GVChoiceRow(QString::fromLatin1(icon), title, std::move(subtitle), color);
    row->setObjectName(QString::fromUtf8(objectName));
    return row;
}

// One row per alert: a bell badge aligned to the top, then a column with the title above the
// message. The column takes stretch 1, so it gets all the width the badge leaves. The row's object
// name carries the alert id, so two alerts never share a name.
QWidget* alertRow(const MacAlert& alert)
{
    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("alertRow:") + qstring(alert.id));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(Style::alertSpacing);
    layout->addWidget(new MacSymbolBadge(QStringLiteral("bell.fill"), Style::alertSymbolSize, YPBrand::bold,
                          Qt::white, Style::alertIconColor, Style::alertIconSide),
        0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(Style::alertTextSpacing);
    auto* title = new MacText(qstring(alert.title), Style::alertTitleFont(), Style::alertTitleColor);
    title->setObjectName(QStringLiteral("alertTitle"));
    auto* message = new MacText(qstring(alert.message), Style::alertMessageFont(), Style::alertMessageColor);
    message->setObjectName(QStringLiteral("alertMessage"));
    texts->addWidget(title);
    texts->addWidget(message);
    layout->addLayout(texts, 1);
    return row;
}

} // namespace

// Coroutines of the home screens. Each takes what it needs by value and
// checks, after every wait, that the view (and the store) it writes to still
// exist.
struct MacParentModeView::HomeWork {
    // The order matters: first the server logout on a worker, then the local cleanup. Any failure
    // of the call is swallowed, so the local state is cleared in every case. If the store is gone
    // after the wait, the view is left alone as well.
    static QCoro::Task<> logOut(QPointer<MacParentModeView> view, QPointer<MacAppStore> store,
        std::shared_ptr<const MacAPIClient> client)
    {
        try {
            // With no client, the server call is skipped and only the local state is dropped.
            if (client) {
                auto call = onWorker([client] {
                    // Nothing of the answer is kept: the session ends here whatever it says.
                    (void)client->request("POST", ParentEndpoints::logoutPath);
                });
                co_await call;
            }
        } catch (...) {
            // No connection or a refusal: the parent must still be able to leave.
        }
        if (!store)
            co_return;
        // The cookie is deleted first, so no later request can reuse the old session. Setting the
        // guardian to none makes the view redraw as sign-in, and clearing the lists means the next
        // parent sees none of this one's children, alerts or codes.
        store->accounts().keychainDelete(AccountStorage::parentCookieKey);
        store->setGuardian(std::nullopt);
        store->setChildren({});
        store->setAlerts({});
        store->setActiveCodes({});
        if (!view)
            co_return;
        // The next sign-in starts again at the address step and lands on home rather than on a
        // screen id left over from this session.
        view->m_loginStep = LoginStep::email;
        view->setScreen(Screen::home());
    }

    // Acknowledges every alert, then reloads and shows home. The reload runs even when the
    // acknowledgement failed, so the alert count on home always reflects the service and not a
    // guess.
    static QCoro::Task<> markAllAlertsRead(QPointer<MacParentModeView> view, QPointer<MacAppStore> store,
        std::shared_ptr<const MacAPIClient> client)
    {
        try {
            if (client) {
                // The client's own answer rule: a renewed cookie is kept, a
                // refusal throws.
                auto call = onWorker([client] { (void)client->call("POST", ParentEndpoints::ackAllAlertsPath); });
                co_await call;
            }
        } catch (...) {
            // The reload shows what the service holds, read or not.
        }
        if (!store)
            co_return;
        // Awaited before switching screens, so home is chosen only after the store holds the fresh
        // alerts; an empty list hides the alerts row.
        auto reload = store->reloadParentData();
        co_await reload;
        if (!view)
            co_return;
        view->setScreen(Screen::home());
    }

    // Success is read from the store's error field after the wait. On failure the typed name
    // stays, the screen stays on the form, and the store's banner shows the reason.
    static QCoro::Task<> addChild(QPointer<MacParentModeView> view, QPointer<MacAppStore> store, std::string label)
    {
        auto adding = store->addChild(std::move(label));
        co_await adding;
        if (!view || !store || store->errorMessage())
            co_return;
        // Cleared only on success, so the next visit to the form starts empty.
        view->m_newChildName.clear();
        view->setScreen(Screen::home());
    }
};

// The client is passed as a shared pointer by value, so the coroutine holds its own reference for
// the whole worker call.
void MacParentModeView::logOut()
{
    (void)HomeWork::logOut(this, &m_store, m_store.dependencies().client);
}

void MacParentModeView::markAllAlertsRead()
{
    (void)HomeWork::markAllAlertsRead(this, &m_store, m_store.dependencies().client);
}

// Only spaces and tabs are trimmed: "  Zosia\t" becomes "Zosia", while "   " becomes empty and
// sets the error instead of calling the store. An earlier error is cleared before a valid name is
// sent.
void MacParentModeView::submitNewChild()
{
    const std::string name = m_newChildName.toStdString();
    // The trimmed text is copied into its own string, so the coroutine receives an owned value
    // rather than a view into the local name.
    const std::string trimmed(trimSpacesAndTabs(name));
    if (trimmed.empty()) {
        m_store.setErrorMessage(std::string(blankChildName));
        return;
    }
    m_store.setErrorMessage(std::nullopt);
    (void)HomeWork::addChild(this, &m_store, trimmed);
}

// Home is built top to bottom: the header with the mascot, logo, title and address; the alerts row
// when there are any; one row per child; the add-child row; then the two links, centred between
// stretches.
void MacParentModeView::buildHome(GVStepPage* page)
{
    auto* header = new QHBoxLayout;
    header->setSpacing(Style::headerSpacing);
    auto* mascot = new PimoView(PimoPose::hej, Style::mascotHeight);
    mascot->setObjectName(QStringLiteral("homeMascot"));
    header->addWidget(mascot, 0, Qt::AlignBottom);
    auto* titles = new QVBoxLayout;
    titles->setContentsMargins(0, 0, 0, Style::titleBottom);
    titles->setSpacing(Style::titleSpacing);
    titles->addWidget(new YPLogo(Style::logoSize, Style::logoColor), 0, Qt::AlignLeft);
    auto* title = new MacText(QStringLiteral("Twoje dzieci"), Style::titleFont(), Style::titleColor);
    title->setObjectName(QStringLiteral("homeTitle"));
    titles->addWidget(title);
    // The address is drawn only while a guardian is set.
    if (const auto& guardian = m_store.guardian()) {
        auto* email = new MacText(qstring(guardian->email), Style::emailFont(), Style::emailColor);
        email->setObjectName(QStringLiteral("homeEmail"));
        titles->addWidget(email);
    }
    header->addLayout(titles, 1);
    header->setAlignment(titles, Qt::AlignBottom);
    page->contentLayout()->addLayout(header);

    if (const auto& alerts = m_store.alerts(); !alerts.empty()) {
        // The count is the size of the alert list, e.g. three alerts give "Alarmy: 3".
        auto* row = choiceRow("alertsRow", "bell.fill", QStringLiteral("Alarmy: %1").arg(alerts.size()),
            QStringLiteral("Zobacz, co się stało."), Style::alertsColor);
        connect(row, &GVChoiceRow::clicked, this, [this] { setScreen(Screen::alerts()); });
        page->addWidget(row);
    }

    auto* rows = new QVBoxLayout;
    rows->setSpacing(Style::rowSpacing);
    const auto& children = m_store.children();
    for (size_t index = 0; index < children.size(); ++index) {
        const MacChild& child = children[index];
        auto* row = new GVChoiceRow(QStringLiteral("person.fill"), qstring(child.label),
            qstring(deviceSummaryText(child.devices)), Style::childColors[index % Style::childColors.size()]);
        row->setObjectName(QStringLiteral("childRow:") + qstring(child.id));
        // The id, not the child: a reload replaces the list under the row.
        connect(row, &GVChoiceRow::clicked, this, [this, id = qstring(child.id)] { setScreen(Screen::child(id)); });
        rows->addWidget(row);
    }
    auto* add = choiceRow("addChildRow", "plus", QStringLiteral("Dodaj dziecko"), std::nullopt, Style::addChildColor);
    connect(add, &GVChoiceRow::clicked, this, [this] { setScreen(Screen::addChild()); });
    rows->addWidget(add);
    page->contentLayout()->addLayout(rows);

    auto* links = new QHBoxLayout;
    links->setContentsMargins(0, Style::linksTop, 0, 0);
    links->setSpacing(Style::linkSpacing);
    auto* panel = new GVLinkButton(QStringLiteral("Panel w przeglądarce"), QStringLiteral("safari.fill"),
        Style::panelLinkColor);
    panel->setObjectName(QStringLiteral("parentPanelLink"));
    // Opening the browser panel uses no state of the view.
    connect(panel, &GVLinkButton::clicked, this, [] { openParentPanel(); });
    auto* logOutLink = new GVLinkButton(QStringLiteral("Wyloguj"), QStringLiteral("rectangle.portrait.and.arrow.right"),
        Style::logOutColor);
    logOutLink->setObjectName(QStringLiteral("logOutLink"));
    connect(logOutLink, &GVLinkButton::clicked, this, [this] { logOut(); });
    links->addStretch(1);
    links->addWidget(panel);
    links->addWidget(logOutLink);
    links->addStretch(1);
    page->contentLayout()->addLayout(links);
}

// One card holds a row per alert, in the store's order; with no alerts the card is drawn empty.
// The button below acknowledges all of them at once.
void MacParentModeView::buildAlerts(GVStepPage* page)
{
    auto* header = new GVStepHeader(std::nullopt, std::nullopt, QStringLiteral("Alarmy"));
    header->setObjectName(QStringLiteral("alertsHeader"));
    page->addWidget(header);

    auto* card = new GVCard(Style::cardSpacing);
    card->setObjectName(QStringLiteral("alertsCard"));
    for (const MacAlert& alert : m_store.alerts())
        card->addWidget(alertRow(alert));
    page->addWidget(card);

    // The busy flag comes from the store; the constructor's isBusyChanged connection redraws the
    // page when it changes.
    auto* markRead = new GVPrimaryButton(QStringLiteral("Oznacz jako przeczytane"), m_store.isBusy(), Style::buttonColor);
    markRead->setObjectName(QStringLiteral("markAllReadButton"));
    connect(markRead, &GVPrimaryButton::clicked, this, [this] { markAllAlertsRead(); });
    page->addWidget(markRead);
}

void MacParentModeView::buildAddChild(GVStepPage* page)
{
    auto* mascot = new PimoView(PimoPose::radosc, Style::addChildMascotHeight);
    mascot->setObjectName(QStringLiteral("addChildMascot"));
    page->addWidget(mascot);
    auto* header = new GVStepHeader(std::nullopt, std::nullopt, QStringLiteral("Dodaj dziecko"),
        QStringLiteral("Jak ma się nazywać w panelu?"));
    header->setObjectName(QStringLiteral("addChildHeader"));
    page->addWidget(header);

    auto* field = new GVField(QStringLiteral("Imię, np. Zosia"), false, true);
    field->setObjectName(QStringLiteral("childNameField"));
    // The name lives in the view, not in the field, so a redraw caused by a store signal fills the
    // new field with what was typed.
    field->setText(m_newChildName);
    // Typing only keeps the text: a redraw would take the field from under the cursor.
    connect(field, &GVField::textChanged, this, [this](const QString& text) { m_newChildName = text; });
    page->addWidget(field);

    // Like the alerts button, it takes the store's busy flag at drawing time.
    auto* add = new GVPrimaryButton(QStringLiteral("Dodaj"), m_store.isBusy(), Style::buttonColor);
    add->setObjectName(QStringLiteral("addChildButton"));
    connect(add, &GVPrimaryButton::clicked, this, [this] { submitNewChild(); });
    page->addWidget(add);
}

} // namespace gorvan
