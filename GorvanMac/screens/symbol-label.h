#pragma once

// A symbol before a text, both in one font and colour: the symbol stands
// beside the first line and the text wraps, never cut. The two are centred
// together in the label's width, or stand at its leading edge. Optionally on
// a capsule of a tint with some padding around them (the screen-time line of
// the child's home).

#include <QColor>
#include <QFont>
#include <QString>
#include <QWidget>

namespace gorvan {

struct MacSymbolLabelStyle {
    QFont font;
    QColor color;
    double spacing = 6;
    // The capsule behind; fully transparent for none.
    QColor fill = QColor(0, 0, 0, 0);
    double paddingX = 0;
    double paddingY = 0;
    bool leading = false;
};

class MacSymbolLabel : public QWidget {
    Q_OBJECT
public:
    MacSymbolLabel(QString symbol, QString text, MacSymbolLabelStyle style, QWidget* parent = nullptr);

    const QString& symbol() const { return m_symbol; }
    const QString& text() const { return m_text; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    double symbolSize() const;
    double symbolRoom() const;
    double textWidth(double width) const;

    QString m_symbol;
    QString m_text;
    MacSymbolLabelStyle m_style;
};

} // namespace gorvan
