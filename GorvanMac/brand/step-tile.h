#pragma once

// A numbered step: a coloured icon square with a small white number badge on
// its corner, and the step's title below, on a white rounded tile.

#include <QColor>
#include <QString>
#include <QWidget>

namespace gorvan {

class YPStepTile : public QWidget {
    Q_OBJECT
public:
    YPStepTile(int number, QString icon, QString title, QColor color, QWidget* parent = nullptr);

    int number() const { return m_number; }
    const QString& title() const { return m_title; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    int m_number;
    QString m_icon;
    QString m_title;
    QColor m_color;
};

} // namespace gorvan
