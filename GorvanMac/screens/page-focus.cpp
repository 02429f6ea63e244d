#include "screens/page-focus.h"

#include <QLineEdit>
#include <QWidget>

#include "brand/field.h"

namespace gorvan {

FocusMark focusOn(QWidget* page)
{
    if (!page)
        return {};
    // The window's focus child also while the window is in the background,
    // so a redraw behind another app keeps the place for the person's return.
    QWidget* focused = page->window()->focusWidget();
    if (!focused || !page->isAncestorOf(focused))
        return {};
    for (QWidget* at = focused; at && at != page; at = at->parentWidget()) {
        if (auto* field = qobject_cast<GVField*>(at))
            return {field->objectName(), field->lineEdit()->cursorPosition()};
    }
    return {focused->objectName(), -1};
}

void restoreFocus(QWidget* page, const FocusMark& mark)
{
    if (mark.name.isEmpty())
        return;
    QWidget* target = page->findChild<QWidget*>(mark.name);
    if (!target)
        return;
    target->setFocus(Qt::OtherFocusReason);
    if (auto* field = qobject_cast<GVField*>(target); field && mark.cursor >= 0)
        field->lineEdit()->setCursorPosition(mark.cursor);
}

} // namespace gorvan
