/*
 * Paints the toolbar back button itself: a chevron symbol and the title, on a light rounded fill
 * while hovered and a darker one while pressed. Its size is fixed from the padding, the symbol
 * extent and the measured title width. A button built without a back action is disabled and paints
 * nothing, but keeps that size.
 */
#include "brand/back-toolbar-item.h"

#include <QApplication>
#include <QPainter>

#include "brand/painting.h"
#include "brand/symbols.h"

namespace gorvan {

namespace {

struct Style {
    static constexpr const char* title = "Wstecz";
    static constexpr const char* symbol = "chevron.left";
    static constexpr double fontSize = 13;
    static constexpr int symbolWeight = 500;
    static constexpr QColor textColor{38, 38, 38};
    static constexpr double spacing = 4;
    static constexpr double paddingX = 8;
    static constexpr double height = 28;
    static constexpr double radius = 6;
    // Black at alpha 15 and 31 of 255, so the fill only darkens what lies under the button.
    static QColor hoverFill() { return QColor(0, 0, 0, 15); }
    static QColor pressFill() { return QColor(0, 0, 0, 31); }
    // sizeHint and paintEvent both take this font, so the width measured is the width drawn.
    static QFont font()
    {
        QFont font = QApplication::font();
        font.setPixelSize(static_cast<int>(fontSize));
        return font;
    }
};

} // namespace

GVBackButton::GVBackButton(std::function<void()> back, QWidget* parent)
    : QAbstractButton(parent)
    , m_back(std::move(back))
{
    setObjectName(QStringLiteral("gvBackButton"));
    const QString title = QString::fromUtf8(Style::title);
    setText(title);
    setToolTip(title);
    setAccessibleName(title);
    // Without this attribute, entering or leaving the button sends no repaint, and the hover fill
    // would lag.
    setAttribute(Qt::WA_Hover);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // `m_back` is set only in the constructor, so whether the button is enabled is fixed here.
    setEnabled(hasBack());
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (m_back)
            m_back();
    });
}

QSize GVBackButton::sizeHint() const
{
    // For example, 2·8 + symbol extent + 4 + title width, rounded up to whole pixels, at a fixed
    // height of 28.
    const double width = 2 * Style::paddingX + ypSymbolExtent(Style::fontSize) + Style::spacing
        + ypTextWidth(text(), Style::font());
    return QSize(static_cast<int>(std::ceil(width)), static_cast<int>(Style::height));
}

void GVBackButton::paintEvent(QPaintEvent*)
{
    // Without a back action the button only keeps its place.
    if (!hasBack())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF area = rect();
    // Pressed takes precedence over hover.
    if (isDown())
        painter.fillPath(ypContinuousRoundedRect(area, Style::radius), Style::pressFill());
    else if (underMouse())
        painter.fillPath(ypContinuousRoundedRect(area, Style::radius), Style::hoverFill());
    const double symbol = ypSymbolExtent(Style::fontSize);
    // The symbol is centred inside its extent, just after the left padding.
    ypPaintSymbol(painter, QString::fromLatin1(Style::symbol),
        QPointF(area.left() + Style::paddingX + symbol / 2, area.center().y()), Style::fontSize, Style::symbolWeight,
        Style::textColor);
    // This is the same sum as in sizeHint, so the title starts where the width was measured for
    // it.
    const double textLeft = area.left() + Style::paddingX + symbol + Style::spacing;
    ypDrawText(painter, QRectF(textLeft, area.top(), area.right() - textLeft, area.height()), text(), Style::font(),
        Style::textColor, Qt::AlignLeft | Qt::AlignVCenter);
}

// The parent, when given, deletes the button; otherwise the caller owns it.
GVBackButton* backToolbarItem(std::function<void()> back, QWidget* parent)
{
    return new GVBackButton(std::move(back), parent);
}

} // namespace gorvan
