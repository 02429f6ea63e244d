/*
 * Installs the Fusion style and one fixed light palette on the whole application, so its look does
 * not follow the desktop theme. Every color comes from the brand constants gathered in Style.
 */
#include "screens/app-appearance.h"

#include <QApplication>
#include <QPalette>
#include <QStyleFactory>

#include "brand/brand.h"

namespace gorvan {

namespace {

// Several palette roles share each color, so changing one here recolors all the roles mapped to
// it.
struct Style {
    static constexpr QColor window = YPBrand::cream;
    static constexpr QColor text = YPBrand::ink;
    static constexpr QColor surface{255, 255, 255};
    static constexpr QColor tint = YPBrand::teal;
    static constexpr QColor onTint{255, 255, 255};
    static constexpr QColor disabledText = YPBrand::slate;
};

} // namespace

void applyBrandAppearance(QApplication& app)
{
    // When Fusion cannot be created, the current style stays and only the palette applies.
    if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion")))
        app.setStyle(fusion);
    QPalette palette;
    palette.setColor(QPalette::Window, Style::window);
    palette.setColor(QPalette::WindowText, Style::text);
    palette.setColor(QPalette::Base, Style::surface);
    // Alternate rows take the window color against the white base.
    palette.setColor(QPalette::AlternateBase, Style::window);
    palette.setColor(QPalette::Text, Style::text);
    palette.setColor(QPalette::Button, Style::surface);
    palette.setColor(QPalette::ButtonText, Style::text);
    palette.setColor(QPalette::ToolTipBase, Style::surface);
    palette.setColor(QPalette::ToolTipText, Style::text);
    palette.setColor(QPalette::PlaceholderText, Style::disabledText);
    palette.setColor(QPalette::Highlight, Style::tint);
    palette.setColor(QPalette::HighlightedText, Style::onTint);
    palette.setColor(QPalette::Link, Style::tint);
    // These Disabled-only colors must come after the all-group calls above, which would otherwise
    // overwrite them.
    palette.setColor(QPalette::Disabled, QPalette::Text, Style::disabledText);
    palette.setColor(QPalette::Disabled, QPalette::WindowText, Style::disabledText);
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, Style::disabledText);
    app.setPalette(palette);
}

} // namespace gorvan
