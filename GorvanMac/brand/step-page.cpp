/*
 * Builds the page as an inner column widget with its own vertical layout, held between two
 * stretches in a horizontal layout. Content goes into the column through addWidget or
 * contentLayout, stacked 20 points apart with no margins, under 4 points of top padding.
 */
#include "brand/step-page.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace gorvan {

namespace {

struct Style {
    static constexpr int spacing = 20;
    static constexpr int topPadding = 4;
};

} // namespace

GVStepPage::GVStepPage(QWidget* parent)
    : QWidget(parent)
    , m_column(new QWidget(this))
    , m_layout(new QVBoxLayout(m_column))
{
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(Style::spacing);
    m_column->setMaximumWidth(maxContentWidth);
    m_column->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);

    // Equal stretches either side centre the column once it reaches its
    // widest.
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, Style::topPadding, 0, 0);
    outer->setSpacing(0);
    outer->addStretch(1);
    // A stretch factor of 1000 against 1 on each side gives the column nearly all the spare width
    // until it reaches its 480-point maximum; past that, the two stretches share what is left
    // evenly.
    outer->addWidget(m_column, 1000);
    outer->addStretch(1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

void GVStepPage::addWidget(QWidget* widget)
{
    m_layout->addWidget(widget);
}

} // namespace gorvan
