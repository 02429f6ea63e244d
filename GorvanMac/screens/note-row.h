#pragma once

// A note across the whole width: a symbol in a small coloured circle, then
// a text that wraps over as many lines as it needs, on a tinted rounded
// rectangle. The child's home shows its warnings for the parent this way.

#include <QColor>
#include <QFont>
#include <QString>
#include <QWidget>

namespace gorvan {

struct MacNoteRowStyle {
    QString symbol;
    QColor badgeColor;
    QColor symbolColor = QColor(255, 255, 255);
    double badgeSide = 32;
    double symbolSize = 15;
    int symbolWeight = 700;
    QFont font;
    QColor textColor;
    // Behind the row.
    QColor fill;
    double radius = 18;
    double padding = 14;
    double spacing = 12;
};

class MacNoteRow : public QWidget {
    Q_OBJECT
public:
    MacNoteRow(QString text, MacNoteRowStyle style, QWidget* parent = nullptr);

    const QString& text() const { return m_text; }
    const MacNoteRowStyle& style() const { return m_style; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    double textWidth(double width) const;

    QString m_text;
    MacNoteRowStyle m_style;
};

} // namespace gorvan
