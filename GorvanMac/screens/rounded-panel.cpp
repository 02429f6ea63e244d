/*
 * A widget that fills its whole rectangle with one colour in a continuous rounded shape and stacks
 * its children in a padded vertical column.
 */
#include "screens/rounded-panel.h"

#include <QPainter>
#include <QVBoxLayout>

#include "brand/painting.h"

namespace gorvan {

MacRoundedPanel::MacRoundedPanel(QColor fill, double radius, int padding, int spacing, QWidget* parent)
    : QWidget(parent)
    , m_fill(fill)
    , m_radius(radius)
    , m_layout(new QVBoxLayout(this))
{
    m_layout->setContentsMargins(padding, padding, padding, padding);
    m_layout->setSpacing(spacing);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // Tells parent layouts to ask heightForWidth, so wrapping content can make the panel taller.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void MacRoundedPanel::addWidget(QWidget* widget)
{
    m_layout->addWidget(widget);
}

void MacRoundedPanel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(ypContinuousRoundedRect(QRectF(rect()), m_radius), m_fill);
}

} // namespace gorvan
