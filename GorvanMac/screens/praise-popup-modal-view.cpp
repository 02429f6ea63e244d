/*
 * Shows the parent's praise in a scrollable pop-up and rebuilds its variable part whenever the
 * store's active praise changes. The constructor lays out the fixed parts: the mascot, the heading
 * and a closing stretch on the scroll page, with the thanks button below. follow inserts the
 * quoted message between the heading and the stretch, and an IdeaLabel when there is an idea. The
 * two free functions turn the store's strings into these texts. IdeaLabel is a self-drawn panel
 * whose height follows its width, so the idea can wrap over several lines.
 */
#include "screens/praise-popup-modal-view.h"

#include <cmath>

#include <QPainter>
#include <QScrollArea>
#include <QShortcut>
#include <QVBoxLayout>

#include "app-state/app-store.h"
#include "brand/background.h"
#include "brand/brand.h"
#include "brand/filled-button.h"
#include "brand/painting.h"
#include "brand/pimo-view.h"
#include "brand/symbols.h"
#include "brand/theme.h"
#include "screens/screen-text.h"
#include "screens/scroll-page.h"
#include "screens/store-actions.h"

namespace gorvan {

namespace {

struct Style {
    static constexpr int paddingX = 28;
    static constexpr int paddingTop = 28;
    static constexpr int paddingBottom = 24;
    static constexpr int spacing = 14;
    static constexpr int praiseSpacing = 12;
    static constexpr PimoPose pose = PimoPose::radosc;
    static constexpr double mascotHeight = 100;
    static QFont headingFont() { return YPBrand::font(28, YPBrand::black); }
    static constexpr QColor headingColor = YPBrand::navy;
    static QFont messageFont() { return YPBrand::font(20, YPBrand::heavy); }
    static constexpr QColor messageColor = YPBrand::ink;
    static constexpr int messagePaddingX = 24;
    static constexpr GVFilledStyle thanks{YPBrand::amber, false, false};

    // The idea for time together.
    static constexpr const char* ideaSymbol = "sparkles";
    static QFont ideaFont() { return YPBrand::font(15, YPBrand::bold); }
    static constexpr QColor ideaColor = GVTheme::green;
    static constexpr double ideaSpacing = 6;
    static constexpr double ideaPaddingX = 14;
    static constexpr double ideaPaddingY = 8;
    static constexpr double ideaRadius = 16;
    static QColor ideaFill() { return ypOpacity(YPBrand::green, 0.15); }
};

constexpr const char* ideaPrefix = "Pomysł na wspólny czas: ";

// The idea line with its symbol, centred, on a soft green rounded panel.
class IdeaLabel final : public QWidget {
public:
    explicit IdeaLabel(QString text, QWidget* parent = nullptr)
        : QWidget(parent)
        , m_text(std::move(text))
    {
        setObjectName(QStringLiteral("praiseIdea"));
        setAccessibleName(m_text);
        // A fixed vertical policy with height-for-width makes the layout ask heightForWidth for
        // the height that fits the width it gives, instead of using one preferred height.
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }

    const QString& text() const { return m_text; }

    QSize sizeHint() const override
    {
        // The natural width is the symbol with its gap, the text on one line and the side padding,
        // capped at 420. For example, an idea 500 points wide asks for 420 and wraps.
        const double natural = symbolRoom() + ypTextWidth(m_text, Style::ideaFont()) + 2 * Style::ideaPaddingX;
        const int width = static_cast<int>(std::ceil(std::min(natural, 420.0)));
        return QSize(width, heightForWidth(width));
    }
    QSize minimumSizeHint() const override
    {
        // At its narrowest the text keeps 80 points beside the symbol, so squeezing the row cannot
        // shrink the panel to the symbol alone.
        const int width = static_cast<int>(std::ceil(symbolRoom() + 80 + 2 * Style::ideaPaddingX));
        return QSize(width, heightForWidth(width));
    }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override
    {
        // The height is the wrapped text or the symbol, whichever is taller, plus 8 above and 8
        // below. A one-line idea shorter than the symbol still gets the symbol's height.
        const double text = ypTextHeight(m_text, Style::ideaFont(), textWidth(width));
        return static_cast<int>(std::ceil(std::max(text, symbolExtent()) + 2 * Style::ideaPaddingY));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF area = rect();
        painter.fillPath(ypContinuousRoundedRect(area, Style::ideaRadius), Style::ideaFill());
        const double width = textWidth(this->width());
        const double height = ypTextHeight(m_text, Style::ideaFont(), width);
        // Symbol and text centred together, the symbol beside the first
        // line: the text takes the width of its widest line.
        const QRectF lines = QFontMetricsF(Style::ideaFont())
                                 .boundingRect(QRectF(0, 0, width, 1e6), Qt::TextWordWrap | Qt::AlignHCenter, m_text);
        // Capped by the available width, because a single unbroken word can make the measured line
        // wider than the width it was wrapped to.
        const double used = symbolRoom() + std::min(width, std::ceil(lines.width()));
        const double left = area.center().x() - used / 2;
        const double top = area.center().y() - height / 2;
        const double firstLine = QFontMetricsF(Style::ideaFont()).height();
        // The symbol's centre sits at the middle of the first text line, so it lines up with that
        // line however many lines follow.
        ypPaintSymbol(painter, QString::fromLatin1(Style::ideaSymbol),
            QPointF(left + symbolExtent() / 2, top + firstLine / 2), Style::ideaFont().pixelSize(), YPBrand::bold,
            Style::ideaColor);
        ypDrawText(painter, QRectF(left + symbolRoom(), top, used - symbolRoom(), height), m_text, Style::ideaFont(),
            Style::ideaColor, Qt::AlignHCenter | Qt::AlignTop);
    }

private:
    static double symbolExtent() { return ypSymbolExtent(Style::ideaFont().pixelSize()); }
    static double symbolRoom() { return symbolExtent() + Style::ideaSpacing; }
    // The text gets the width left after the padding and the symbol, never less than 20 points, so
    // very narrow panels still give a positive wrapping width.
    double textWidth(int width) const { return std::max(20.0, width - 2 * Style::ideaPaddingX - symbolRoom()); }

    QString m_text;
};

bool isQuoteOrSpace(char32_t c)
{
    // Only the plain space counts as space; tabs and line breaks around the message are kept.
    return c == U'"' || c == U'\u201E' || c == U'\u201D' || c == U' ';
}

} // namespace

QString praiseQuotedMessage(const std::string& message)
{
    // In UTF-32 each index is one code point, so the two Polish quotation marks compare as single
    // characters.
    const std::u32string text = QString::fromStdString(message).toStdU32String();
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && isQuoteOrSpace(text[begin]))
        ++begin;
    // Example: "Brawo!" sent with its own straight quotes and a trailing space trims to Brawo! and
    // comes back as „Brawo!”. A message made only of quotes trims to nothing and gives just „”.
    while (end > begin && isQuoteOrSpace(text[end - 1]))
        --end;
    return QStringLiteral("\u201E") + QString::fromStdU32String(text.substr(begin, end - begin))
        + QStringLiteral("\u201D");
}

QString praiseIdeaLine(const std::optional<std::string>& ritualIdea)
{
    // An idea of spaces alone is still an idea: only an empty one is left out.
    if (!ritualIdea || ritualIdea->empty())
        return {};
    return QString::fromUtf8(ideaPrefix) + QString::fromStdString(*ritualIdea);
}

MacPraisePopupModalView::MacPraisePopupModalView(MacAppStore& store, QWidget* parent)
    : QWidget(parent)
    , m_store(store)
{
    setObjectName(QStringLiteral("praisePopup"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* background = new YPBackground;
    outer->addWidget(background);

    auto* layout = new QVBoxLayout(background);
    layout->setContentsMargins(Style::paddingX, Style::paddingTop, Style::paddingX, Style::paddingBottom);
    layout->setSpacing(Style::spacing);

    auto* content = new MacScrollPage;
    m_scroll = makeScrollView(content);
    m_scroll->setObjectName(QStringLiteral("praiseScroll"));
    m_praiseLayout = new QVBoxLayout(content);
    m_praiseLayout->setContentsMargins(0, 0, 0, 0);
    m_praiseLayout->setSpacing(Style::praiseSpacing);
    auto* mascot = new PimoView(Style::pose, Style::mascotHeight);
    mascot->setObjectName(QStringLiteral("praiseMascot"));
    m_praiseLayout->addWidget(mascot, 0, Qt::AlignHCenter);
    auto* heading = new MacText(QStringLiteral("Pochwała od rodzica"), Style::headingFont(), Style::headingColor,
        Qt::AlignHCenter);
    heading->setObjectName(QStringLiteral("praiseHeading"));
    m_praiseLayout->addWidget(heading);
    // Keeps the content packed at the top when the scroll page is taller than its content.
    m_praiseLayout->addStretch(1);
    // The scroll area takes all the extra height, so the thanks button stays in view however long
    // the message is.
    layout->addWidget(m_scroll, 1);

    m_thanks = new GVFilledButton(QStringLiteral("Dzięki!"), Style::thanks);
    m_thanks->setObjectName(QStringLiteral("praiseThanksButton"));
    layout->addWidget(m_thanks, 0, Qt::AlignHCenter);
    // Each press starts its own acknowledgement; the button stays enabled.
    connect(m_thanks, &GVFilledButton::clicked, this, [this] { StoreActions::acknowledgePraise(m_store); });
    // The window's default action: Return presses the button.
    for (const auto key : {Qt::Key_Return, Qt::Key_Enter}) {
        auto* shortcut = new QShortcut(QKeySequence(key), this);
        // With the window context the keys work wherever focus is inside this window, not only
        // when this view has focus.
        shortcut->setContext(Qt::WindowShortcut);
        // Going through click gives a key press the same path as a mouse press on the button.
        connect(shortcut, &QShortcut::activated, m_thanks, &GVFilledButton::click);
    }

    connect(&m_store, &MacAppStore::activePraisePopupChanged, this, &MacPraisePopupModalView::follow);
    follow();
}

void MacPraisePopupModalView::follow()
{
    const auto& praise = m_store.activePraisePopup();
    const QString message = praise ? praiseQuotedMessage(praise->message) : QString();
    const QString idea = praise ? praiseIdeaLine(praise->ritualIdea) : QString();
    // Nothing changes when a praise is shown with the same message and either the same idea or no
    // idea on both sides. The cast holds because m_idea is only ever set below, to an IdeaLabel.
    const bool same = praise && m_message && m_message->text() == message
        && (idea.isEmpty() ? !m_idea : m_idea && static_cast<IdeaLabel*>(m_idea)->text() == idea);
    if (same)
        return;
    for (QWidget* old : {static_cast<QWidget*>(m_message), m_idea}) {
        if (old) {
            m_praiseLayout->removeWidget(old);
            // Hidden at once, because deleteLater frees the widget only on a later turn of the
            // event loop, and it must not stay drawn in its old place until then.
            old->hide();
            old->deleteLater();
        }
    }
    m_message = nullptr;
    m_idea = nullptr;
    // With no active praise, the page keeps only the mascot and the heading.
    if (!praise)
        return;
    // After the mascot and the heading, before the closing stretch.
    int index = 2;
    m_message = new MacText(message, Style::messageFont(), Style::messageColor, Qt::AlignHCenter);
    m_message->setObjectName(QStringLiteral("praiseMessage"));
    m_message->setContentsMargins(Style::messagePaddingX, 0, Style::messagePaddingX, 0);
    m_praiseLayout->insertWidget(index++, m_message);
    if (!idea.isEmpty()) {
        m_idea = new IdeaLabel(idea);
        m_praiseLayout->insertWidget(index, m_idea, 0, Qt::AlignHCenter);
    }
}

} // namespace gorvan
