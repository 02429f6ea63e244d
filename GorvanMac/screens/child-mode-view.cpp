#include "screens/child-mode-view.h"

#include <QVBoxLayout>

#include "brand/back-toolbar-item.h"
#include "brand/step-header.h"
#include "screens/window-toolbar.h"

namespace gorvan {

MacChildModeView::MacChildModeView(MacAppStore&, MacWindowToolbar* toolbar, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("childMode"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new GVStepHeader(std::nullopt, std::nullopt, QStringLiteral("Tryb dziecka")));
    if (toolbar)
        toolbar->setItem(backToolbarItem({}));
}

} // namespace gorvan
