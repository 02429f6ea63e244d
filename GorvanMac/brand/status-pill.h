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
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString m_icon;
    QString m_text;
    QColor m_color;
};

} // namespace gorvan
