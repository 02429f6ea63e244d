#include "brand/parent-panel.h"

#include <QDesktopServices>

#include "GorvanMacSettings.h"

namespace gorvan {

UrlOpener desktopUrlOpener()
{
    return [](const QUrl& url) { QDesktopServices::openUrl(url); };
}

QString defaultParentPanelAddress()
{
    return QString::fromUtf8(settings::parentPanelAddress.data(), static_cast<qsizetype>(settings::parentPanelAddress.size()));
}

void openParentPanel(const QString& address, const UrlOpener& open)
{
    // Strict parsing: text with spaces or stray characters is not an address.
    const QUrl url(address, QUrl::StrictMode);
    if (address.isEmpty() || !url.isValid() || !open)
        return;
    open(url);
}

void openParentPanel()
{
    openParentPanel(defaultParentPanelAddress(), desktopUrlOpener());
}

} // namespace gorvan
