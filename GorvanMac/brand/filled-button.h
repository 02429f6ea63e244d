#pragma once

// The filled button: a coloured rounded face on a darker base. A full-size
// button sinks 3 points onto its base while pressed; a compact one has no
// visible base and does not move. Teal faces are drawn in dark teal, amber
// and green faces carry ink text, every other colour white text. Disabled
// buttons draw at half opacity and ignore presses.

#include <optional>

#include <QAbstractButton>
#include <QColor>
#include <QString>

#include "brand/motion.h"

namespace gorvan {

class YPActivityIndicator;

// How a filled button looks: its colour, whether it stretches to the width it
// is given, and the compact size.
struct GVFilledStyle {
    QColor color;
    bool fullWidth = false;
    bool compact = false;
    bool operator==(const GVFilledStyle&) const = default;
};

// The colours and geometry a filled button is drawn with for a style.
struct GVFilledLabel {
    QColor fill;
    QColor text;
    QColor base;
    double radius;
    double fontSize;
    double paddingX;
    double paddingY;
    double baseDrop;    // how far the base lies below the face
    double pressDrop;   // how far the face sinks while pressed

    static GVFilledLabel forStyle(const GVFilledStyle& style);
};

class GVFilledButton : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr YPSpring pressSpring{0.2, 0.6, 0};

    GVFilledButton(QString title, GVFilledStyle style, QWidget* parent = nullptr);

    const GVFilledStyle& style() const { return m_style; }
    void setFilledStyle(const GVFilledStyle& style);
    // A symbol before the title.
    void setIcon(std::optional<QString> symbol);
    // A white spinner before the title; the button is disabled meanwhile.
    void setBusy(bool busy);
    bool isBusy() const { return m_busy; }
    // Enabled from outside; a busy button stays disabled regardless.
    void setActionEnabled(bool enabled);
    // How far the face is currently moved down.
    double faceOffset() const { return m_press->value(); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent*) override;
    bool hitButton(const QPoint& pos) const override;
    void changeEvent(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QRectF faceRect() const;
    // The room the spinner and the symbol take before the title.
    double labelExtras() const;
    void followPress();
    // The base, the face and the label, at full opacity.
    void paintButton(QPainter& painter) const;
    void applyEnabled();

    GVFilledStyle m_style;
    std::optional<QString> m_symbol;
    bool m_busy = false;
    bool m_enabledFromOutside = true;
    bool m_keyboardFocus = false;
    YPAnimatedValue* m_press;
    YPActivityIndicator* m_spinner;
};

} // namespace gorvan
