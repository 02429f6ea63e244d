/*
 * A filled button in the given colour, with busy applied from the start.
 */
#include "brand/primary-button.h"

namespace gorvan {

GVPrimaryButton::GVPrimaryButton(QString title, bool busy, QColor color, QWidget* parent)
    : GVFilledButton(std::move(title), GVFilledStyle{color, true, false}, parent)
{
    setBusy(busy);
}

} // namespace gorvan
