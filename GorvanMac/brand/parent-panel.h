#pragma once

// The parent manages the family account in the service's web panel; every
// place of the app that offers it opens the same address in the default
// browser. Nothing is reported back: an address that does not form a URL, or
// a browser that does not open, is silent.

#include <functional>

#include <QString>
#include <QUrl>

namespace gorvan {

// Hands a URL to the desktop (the default browser for web pages).
using UrlOpener = std::function<void(const QUrl&)>;

UrlOpener desktopUrlOpener();
// The parent panel address of this build.
QString defaultParentPanelAddress();

void openParentPanel(const QString& address, const UrlOpener& open);
void openParentPanel();

} // namespace gorvan
