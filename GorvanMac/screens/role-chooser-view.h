#pragma once

// The first screen of a fresh app: the wordmark with the slogan, the question
// who will use this Mac, and one card for the child and one for the parent.
// A card switches the store's mode and nothing else: at the next start the
// store chooses the mode again from what it finds stored.

#include <QWidget>

namespace gorvan {

class MacAppStore;
class MacRoleCard;
class MacWindowToolbar;

class MacRoleChooserView : public QWidget {
    Q_OBJECT
public:
    // Puts its (hidden) back item on `toolbar` when given.
    explicit MacRoleChooserView(MacAppStore& store, MacWindowToolbar* toolbar = nullptr, QWidget* parent = nullptr);

    MacRoleCard* childCard() const { return m_childCard; }
    MacRoleCard* parentCard() const { return m_parentCard; }

private:
    MacAppStore& m_store;
    MacRoleCard* m_childCard;
    MacRoleCard* m_parentCard;
};

} // namespace gorvan
