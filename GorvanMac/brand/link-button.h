#pragma once

// A text link: an optional symbol and a title in the link's colour, with the
// press feedback of the kit.

#include <optional>

#include <QAbstractButton>
#include <QColor>
#include <QString>

namespace gorvan {

class YPPressStyle;

class GVLinkButton : public QAbstractButton {
    Q_OBJECT
public:
    GVLinkButton(QString title, std::optional<QString> icon, QColor color, QWidget* parent = nullptr);

    QColor color() const { return m_color; }
    const YPPressStyle& pressStyle() const { return *m_press; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    std::optional<QString> m_icon;
    QColor m_color;
    YPPressStyle* m_press;
};

} // namespace gorvan
