#pragma once

// A label of a screen: a symbol beside its text, both in one colour, the
// symbol level with the first line. The text wraps at the width given and is
// never cut; the pair stands at the leading edge.

#include <QColor>
#include <QFont>
#include <QString>
#include <QWidget>

namespace gorvan {

class MacSymbolLabel : public QWidget {
    Q_OBJECT
public:
    MacSymbolLabel(QString symbol, QString text, QFont font, int symbolWeight, QColor color,
        QWidget* parent = nullptr);

    const QString& symbol() const { return m_symbol; }
    const QString& text() const { return m_text; }
    QColor color() const { return m_color; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    double symbolExtent() const;
    double textWidth(int width) const;

    QString m_symbol;
    QString m_text;
    QFont m_font;
    int m_symbolWeight;
    QColor m_color;
};

} // namespace gorvan
