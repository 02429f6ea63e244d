#pragma once

// A screen's page is drawn afresh on every change; the keyboard stays where
// the person was typing. The mark names the control by its objectName, so
// the same control on the new page takes the keyboard back.

#include <QString>

class QWidget;

namespace gorvan {

// The control that has the keyboard on a page: a field (and where its cursor
// stood), or any other named control. Empty when the page has none.
struct FocusMark {
    QString name;
    int cursor = -1;
};

FocusMark focusOn(QWidget* page);
void restoreFocus(QWidget* page, const FocusMark& mark);

} // namespace gorvan
