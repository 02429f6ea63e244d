#include "screens/parent-mode-view.h"

#include <QVBoxLayout>

#include "brand/back-toolbar-item.h"
#include "brand/step-header.h"
#include "screens/window-toolbar.h"

namespace gorvan {

MacParentModeView::MacParentModeView(MacAppStore&, MacWindowToolbar* toolbar, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("parentMode"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new GVStepHeader(std::nullopt, std::nullopt, QStringLiteral("Tryb rodzica")));
    if (toolbar)
        toolbar->setItem(backToolbarItem({}));
}

} // namespace gorvan
