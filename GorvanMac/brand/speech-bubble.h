#pragma once

// The mascot's speech bubble: the text in a white rounded body with a small
// tail pointing down at the speaker. The text wraps and is never cut. The
// widget is the bubble with room for its tail; its face and shadow are
// painted on a layer under it, the shadow reaching beyond it.

#include <QPainterPath>
#include <QString>
#include <QWidget>

namespace gorvan {

class YPSpeechBubble : public QWidget {
    Q_OBJECT
public:
    explicit YPSpeechBubble(QString text, QWidget* parent = nullptr);

    // The bubble's outline around the body `rect`: corner radius 18, and an
    // 18-wide tail that overlaps the body by 1 and points 9 below it.
    static QPainterPath bubbleShape(const QRectF& rect);
    // The size the bubble takes, tail room included, when at most
    // `maxWidth` wide (shadow room not included).
    static QSizeF bubbleSize(const QString& text, double maxWidth);
    // Paints the bubble (body, tail and shadow) in `rect`, a size that
    // bubbleSize gave.
    static void paintBubble(QPainter& painter, const QRectF& rect, const QString& text);
    // How far beyond the bubble its shadow reaches.
    static QMargins shadowMargins();

    const QString& text() const { return m_text; }
    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    // The bubble inside `area`, the widget's rectangle: as wide as its text
    // asks, centred.
    QRectF bubbleRect(const QRectF& area) const;

    QString m_text;
};

} // namespace gorvan
