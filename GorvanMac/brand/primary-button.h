#pragma once

// The screen's main action: a full-width, full-size filled button that shows
// a white spinner before its title and takes no presses while busy.

#include "brand/filled-button.h"

namespace gorvan {

class GVPrimaryButton : public GVFilledButton {
    Q_OBJECT
public:
    GVPrimaryButton(QString title, bool busy, QColor color, QWidget* parent = nullptr);
};

} // namespace gorvan
