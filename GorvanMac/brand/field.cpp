/*
 * Wraps a frameless QLineEdit in a widget that paints its own rounded surface and border. The edit
 * is the focus proxy and has a transparent base, so the painted surface shows through it. An event
 * filter on the edit catches its focus changes and animates m_focus between 0 and 1. borderColor
 * and borderWidth read that value and paintEvent draws with them, so the border eases from sand to
 * teal and thickens as focus arrives.
 */
#include "brand/field.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>

#include "brand/brand.h"
#include "brand/painting.h"
#include "brand/theme.h"

namespace gorvan {

namespace {

struct Style {
    static QFont font(bool large) { return large ? YPBrand::font(26, YPBrand::heavy) : YPBrand::font(18, YPBrand::bold); }
    static constexpr QColor textColor = YPBrand::ink;
    static QColor placeholderColor() { return ypOpacity(YPBrand::slate, 0.55); }
    static constexpr int paddingX = 18;
    static int paddingY(bool large) { return large ? 14 : 11; }
    static constexpr double radius = 18;
    static constexpr QColor surface = GVTheme::field;
    static constexpr QColor restBorder = YPBrand::sand;
    static constexpr double restWidth = 1.5;
    static constexpr QColor focusBorder = YPBrand::teal;
    static constexpr double focusWidth = 2.5;
    static constexpr YPEase focusChange{YPEase::Curve::easeOut, 0.15};
};

} // namespace

GVField::GVField(QString placeholder, bool secure, bool large, QWidget* parent)
    : QWidget(parent)
    , m_edit(new QLineEdit(this))
    , m_secure(secure)
    , m_large(large)
    , m_focus(new YPAnimatedValue(this, 0, [this] { update(); }))
{
    setObjectName(QStringLiteral("gvField"));
    m_edit->setObjectName(QStringLiteral("gvFieldEdit"));
    m_edit->setPlaceholderText(placeholder);
    m_edit->setFrame(false);
    m_edit->setEchoMode(secure ? QLineEdit::Password : QLineEdit::Normal);
    m_edit->setFont(Style::font(large));
    // The border is the focus cue, so the platform focus ring is turned off.
    m_edit->setAttribute(Qt::WA_MacShowFocusRect, false);
    QPalette palette = m_edit->palette();
    palette.setColor(QPalette::Base, Qt::transparent);
    palette.setColor(QPalette::Text, Style::textColor);
    palette.setColor(QPalette::PlaceholderText, Style::placeholderColor());
    palette.setColor(QPalette::Highlight, ypOpacity(YPBrand::teal, 0.35));
    palette.setColor(QPalette::HighlightedText, Style::textColor);
    m_edit->setPalette(palette);
    m_edit->installEventFilter(this);
    // Focus given to the field goes to the edit, so focus events arrive on the edit, where the
    // filter catches them.
    setFocusProxy(m_edit);
    setAccessibleName(placeholder);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(Style::paddingX, Style::paddingY(large), Style::paddingX, Style::paddingY(large));
    layout->addWidget(m_edit);
    // Height is fixed by the font and padding; only the width stretches.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

    connect(m_edit, &QLineEdit::textChanged, this, &GVField::textChanged);
}

QString GVField::text() const
{
    return m_edit->text();
}

void GVField::setText(const QString& text)
{
    // Equal text is not set again, so feeding textChanged back into setText leaves the edit as it
    // is.
    if (text != m_edit->text())
        m_edit->setText(text);
}

QColor GVField::borderColor() const
{
    return ypMix(Style::restBorder, Style::focusBorder, std::clamp(m_focus->value(), 0.0, 1.0));
}

double GVField::borderWidth() const
{
    // Width grows linearly with the focus value: halfway, 1.5 + 1.0 × 0.5 gives 2 points.
    return Style::restWidth + (Style::focusWidth - Style::restWidth) * m_focus->value();
}

bool GVField::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_edit && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) {
        m_focused = event->type() == QEvent::FocusIn;
        m_focus->animateTo(m_focused ? 1 : 0, Style::focusChange);
    }
    return QWidget::eventFilter(watched, event);
}

void GVField::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF area = rect();
    painter.fillPath(ypContinuousRoundedRect(area, Style::radius), Style::surface);
    // The border lies inside the shape.
    const double width = borderWidth();
    // Insetting by half the pen keeps the stroke inside the surface. At full focus the inset is
    // 1.25 and the corner radius 16.75, so the curve stays parallel to the fill's.
    const QRectF inset = area.adjusted(width / 2, width / 2, -width / 2, -width / 2);
    painter.setPen(QPen(borderColor(), width));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(ypContinuousRoundedRect(inset, Style::radius - width / 2));
}

} // namespace gorvan
