/*
 * Makes a label for plain, wrapping text. The constructor fixes its format, font, top alignment
 * and a height-for-width size policy. setColor keeps the colour in a field and writes it into the
 * palette.
 */
#include "screens/screen-text.h"

namespace gorvan {

MacText::MacText(const QString& text, const QFont& font, const QColor& color, Qt::Alignment alignment,
    QWidget* parent)
    : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    setFont(font);
    setAlignment(alignment | Qt::AlignTop);
    setText(text);
    setColor(color);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void MacText::setColor(const QColor& color)
{
    m_color = color;
    QPalette palette = this->palette();
    // Both roles are set, so the text takes the colour whichever of the two the style draws with.
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::Text, color);
    setPalette(palette);
}

} // namespace gorvan
