#pragma once

// A short status in a tinted capsule: a symbol and a text, both in the pill's
// colour, on that colour at low opacity.

#include <QColor>
#include <QString>
#include <QWidget>

namespace gorvan {

class YPStatusPill : public QWidget {
    Q_OBJECT
public:
    YPStatusPill(QString icon, QString text, QColor color, QWidget* parent = nullptr);

    const QString& icon() const { return m_icon; }
    const QString& text() const { return m_text; }
    QColor color() const { return m_color; }
    // One line when there is room; narrower, the text wraps and the pill
    // grows taller, keeping its padding. The minimum is one line high.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    // The text's width and height inside a pill `width` wide.
    QSizeF textSizeFor(double width) const;

    QString m_icon;
    QString m_text;
    QColor m_color;
};

} // namespace gorvan
