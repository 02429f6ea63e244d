/*
 * Keeps one item at the front of a row widget, which a window can adopt; setting a new item hides
 * the old one and deletes it later.
 */
#include "screens/window-toolbar.h"

#include <QHBoxLayout>

namespace gorvan {

MacWindowToolbar::MacWindowToolbar(QObject* parent)
    : QObject(parent)
    , m_row(new QWidget)
    , m_layout(new QHBoxLayout(m_row))
{
    m_row->setObjectName(QStringLiteral("windowToolbarRow"));
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(8);
    // The stretch stays last, so the item inserted at index 0 sits at the row's start.
    m_layout->addStretch(1);
}

MacWindowToolbar::~MacWindowToolbar()
{
    // A row that no window took is still ours.
    if (m_row && !m_row->parent())
        delete m_row;
}

void MacWindowToolbar::setItem(QWidget* item)
{
    if (item == m_item)
        return;
    if (m_item) {
        m_item->hide();
        m_item->deleteLater();
    }
    m_item = item;
    // The row may already be deleted with its window, which nulls m_row.
    if (m_item && m_row)
        m_layout->insertWidget(0, m_item);
    emit itemChanged(m_item);
}

} // namespace gorvan
