/*
 * Builds the app's vertical scroll views. indicatorSheet turns the Style constants into one Qt
 * style sheet: a slim rounded handle with no track, no page areas and no arrow buttons.
 * makeScrollView applies that sheet to the vertical bar only, turns off the frame, the sideways
 * bar and every fill, then installs the page. The page reports no minimum height of its own, so
 * only its height-for-width layout decides how tall it is at the view's width.
 */
#include "screens/scroll-page.h"

#include <QScrollBar>

#include "brand/brand.h"
#include "brand/painting.h"

namespace gorvan {

namespace {

// A slim indicator on no track, as the scroll views of the brand show it.
struct Style {
    static constexpr int width = 10;
    static constexpr int handleWidth = 6;
    static constexpr int minimumHandle = 32;
    static QColor handle() { return ypOpacity(YPBrand::navy, 0.28); }
    static QColor pressedHandle() { return ypOpacity(YPBrand::navy, 0.45); }
};

QString rgba(const QColor& color)
{
    return QStringLiteral("rgba(%1, %2, %3, %4)").arg(color.red()).arg(color.green()).arg(color.blue()).arg(color.alpha());
}

QString indicatorSheet()
{
    // The handle is inset evenly on each side of the bar. With a width of 10 and a handle of 6 the
    // margin is 2, and a radius of half the handle, 3, makes its ends fully round.
    const int margin = (Style::width - Style::handleWidth) / 2;
    return QStringLiteral(
        "QScrollBar:vertical { background: transparent; width: %1px; margin: 0; }"
        "QScrollBar::handle:vertical { background: %2; border-radius: %3px; min-height: %4px; margin: %5px; }"
        "QScrollBar::handle:vertical:pressed { background: %6; }"
        "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; border: none; background: none; }"
        "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none; }")
        .arg(Style::width)
        .arg(rgba(Style::handle()))
        .arg(Style::handleWidth / 2)
        .arg(Style::minimumHandle)
        .arg(margin)
        .arg(rgba(Style::pressedHandle()));
}

} // namespace

MacScrollPage::MacScrollPage(QWidget* parent)
    : QWidget(parent)
{
    setAutoFillBackground(false);
}

QSize MacScrollPage::minimumSizeHint() const
{
    // The width floor stays that of the layout, so the page is still never narrower than its
    // content.
    return QSize(QWidget::minimumSizeHint().width(), 0);
}

QScrollArea* makeScrollView(MacScrollPage* page, QWidget* parent)
{
    auto* view = new QScrollArea(parent);
    view->setFrameShape(QFrame::NoFrame);
    // The page is stretched to the viewport's width, and its height follows from heightForWidth at
    // that width.
    view->setWidgetResizable(true);
    view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The background shows through the page.
    view->setAutoFillBackground(false);
    view->viewport()->setAutoFillBackground(false);
    // The sheet goes on the bar alone, so the page and its children keep their own styling.
    view->verticalScrollBar()->setStyleSheet(indicatorSheet());
    view->setWidget(page);
    // Setting the page turns its fill on.
    page->setAutoFillBackground(false);
    return view;
}

} // namespace gorvan
