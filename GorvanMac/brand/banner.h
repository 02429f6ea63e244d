#pragma once

// A message banner: a white symbol on a coloured disc, an optional bold title
// over the message, and a compact filled button that closes it, all on the
// banner colour at low opacity with a faint border of it.

#include <optional>

#include <QColor>
#include <QString>
#include <QWidget>

namespace gorvan {

class GVFilledButton;

class GVBanner : public QWidget {
    Q_OBJECT
public:
    GVBanner(QString icon, QColor color, std::optional<QString> title, QString text, QString buttonTitle,
        QWidget* parent = nullptr);

    GVFilledButton* closeButton() const { return m_button; }
    const std::optional<QString>& title() const { return m_title; }
    const QString& text() const { return m_text; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

signals:
    // The close button was pressed.
    void closeRequested();

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    struct Geometry {
        QRectF icon;
        QRectF title;
        QRectF text;
        QRectF button;
        double height;
    };
    Geometry layoutFor(double width) const;

    QString m_icon;
    QColor m_color;
    std::optional<QString> m_title;
    QString m_text;
    GVFilledButton* m_button;
};

} // namespace gorvan
