#pragma once

// A line or paragraph of a screen's own text in the brand font and one of
// the palette's colours. It wraps at the width it is given and is never cut.

#include <QColor>
#include <QFont>
#include <QLabel>
#include <QString>

namespace gorvan {

class MacText : public QLabel {
    Q_OBJECT
public:
    MacText(const QString& text, const QFont& font, const QColor& color, Qt::Alignment alignment = Qt::AlignLeft,
        QWidget* parent = nullptr);

    QColor color() const { return m_color; }
    void setColor(const QColor& color);

private:
    QColor m_color;
};

} // namespace gorvan
