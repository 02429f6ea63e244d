/*
 * A screen of two role cards side by side under a logo, a slogan and a question, all built once in
 * the constructor. Each card comes from a fixed Card entry, and a click on it only sets the
 * store's mode to child or parent.
 */
#include "screens/role-chooser-view.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "app-state/app-store.h"
#include "brand/back-toolbar-item.h"
#include "brand/brand.h"
#include "brand/logo.h"
#include "screens/role-card.h"
#include "screens/screen-text.h"
#include "screens/window-toolbar.h"

namespace gorvan {

namespace {

struct Style {
    static constexpr int spacing = 22;
    static constexpr int headerSpacing = 6;
    static constexpr int headerTop = 4;
    static constexpr double logoSize = 44;
    static constexpr QColor logoColor = YPBrand::navy;
    static QFont sloganFont() { return YPBrand::font(17, YPBrand::heavy); }
    static constexpr QColor sloganColor = YPBrand::darkTeal;
    static QFont questionFont() { return YPBrand::font(26, YPBrand::black); }
    static constexpr QColor questionColor = YPBrand::ink;
    static constexpr int cardSpacing = 18;
};

// The data for one card: pose, title and text, colour, the mode a click selects and the object
// name given to the card.
struct Card {
    PimoPose pose;
    const char* title;
    const char* text;
    QColor color;
    MacAppStore::Mode mode;
    const char* objectName;
};

// The strings are UTF-8 and converted with fromUtf8, which keeps the Polish letters intact.
constexpr Card childChoice{PimoPose::ochrona, "Moje dziecko",
    "Filtr na tym Macu zatrzymuje znane strony 18+, hazard i przemoc w przeglądarkach.", YPBrand::teal,
    MacAppStore::Mode::child, "childRoleCard"};
constexpr Card parentChoice{PimoPose::hej, "Ja, rodzic", "Logujesz się i widzisz urządzenia swoich dzieci.",
    YPBrand::navy, MacAppStore::Mode::parent, "parentRoleCard"};

} // namespace

MacRoleChooserView::MacRoleChooserView(MacAppStore& store, MacWindowToolbar* toolbar, QWidget* parent)
    : QWidget(parent)
    , m_store(store)
{
    setObjectName(QStringLiteral("roleChooser"));
    auto* layout = new QVBoxLayout(this);
    // No margins: the page around the screen gives the outer spacing.
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(Style::spacing);

    auto* header = new QVBoxLayout;
    header->setContentsMargins(0, Style::headerTop, 0, 0);
    header->setSpacing(Style::headerSpacing);
    header->addWidget(new YPLogo(Style::logoSize, Style::logoColor), 0, Qt::AlignHCenter);
    header->addWidget(new MacText(QStringLiteral("Mały bohater. Wielkie bezpieczeństwo."), Style::sloganFont(),
        Style::sloganColor, Qt::AlignHCenter));
    layout->addLayout(header);

    auto* question = new MacText(QStringLiteral("Kto będzie korzystać z tego Maca?"), Style::questionFont(),
        Style::questionColor, Qt::AlignHCenter);
    question->setObjectName(QStringLiteral("roleQuestion"));
    layout->addWidget(question);

    auto* cards = new QHBoxLayout;
    cards->setSpacing(Style::cardSpacing);
    // Builds one card and wires its click; the card has no parent here and gets one once the row
    // is added to this widget's layout.
    auto makeCard = [this](const Card& card) {
        auto* view = new MacRoleCard(card.pose, QString::fromUtf8(card.title), QString::fromUtf8(card.text),
            card.color);
        view->setObjectName(QString::fromLatin1(card.objectName));
        // Only the mode is captured, by value, so the connection needs nothing from the Card entry
        // after this call.
        const MacAppStore::Mode mode = card.mode;
        // Straight to the store: no action runs and nothing is stored.
        connect(view, &MacRoleCard::clicked, this, [this, mode] { m_store.setMode(mode); });
        return view;
    };
    // Made first, so the child card stands on the left.
    m_childCard = makeCard(childChoice);
    m_parentCard = makeCard(parentChoice);
    // No alignment: each card takes half the row and the row's full height,
    // so a shorter text leaves its pill level with the other card's.
    cards->addWidget(m_childCard, 1);
    // Equal stretch gives each card the same share of the row's width.
    cards->addWidget(m_parentCard, 1);
    layout->addLayout(cards);

    // The chooser has nowhere to go back to; the hidden item keeps the
    // toolbar's layout the same as on the other screens.
    if (toolbar)
        toolbar->setItem(backToolbarItem({}));
}

} // namespace gorvan
