#pragma once

// The pop-up of a praise the parent sent for time away from the screen: the
// mascot, the heading, the parent's message between Polish quotation marks
// and, when given, an idea for time together; one button ("Dzięki!", also the
// Return key) acknowledges it.

#include <string>

#include <QString>
#include <QWidget>

class QScrollArea;
class QVBoxLayout;

namespace gorvan {

class GVFilledButton;
class MacAppStore;
class MacText;

// The parent's message trimmed of the quotation marks and spaces around it
// (straight, low „ and right ” double quotes) and put between „ and ”, so a
// message sent with its own quotes shows one pair.
QString praiseQuotedMessage(const std::string& message);
// "Pomysł na wspólny czas: " and the idea; empty when there is no idea to show.
QString praiseIdeaLine(const std::optional<std::string>& ritualIdea);

class MacPraisePopupModalView : public QWidget {
    Q_OBJECT
public:
    explicit MacPraisePopupModalView(MacAppStore& store, QWidget* parent = nullptr);

    // Absent while no praise is on display.
    MacText* message() const { return m_message; }
    QWidget* ideaLabel() const { return m_idea; }
    GVFilledButton* thanksButton() const { return m_thanks; }
    QScrollArea* scrollArea() const { return m_scroll; }

private:
    void follow();

    MacAppStore& m_store;
    QScrollArea* m_scroll;
    QVBoxLayout* m_praiseLayout;
    MacText* m_message = nullptr;
    QWidget* m_idea = nullptr;
    GVFilledButton* m_thanks;
};

} // namespace gorvan
