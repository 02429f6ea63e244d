#pragma once

// The face of a card, row or tile painted by a widget of its own, stacked
// under the widget it belongs to. The widget's size is then the card itself,
// what the layout places, while its shadow spreads beyond it. The layer lives
// in the nearest ancestor marked as a face host (one with room around what it
// holds), else in the widget's parent, and follows the widget wherever it or
// its ancestors move.

#include <functional>

#include <QList>
#include <QMargins>
#include <QObject>
#include <QPointer>
#include <QRectF>

class QPainter;
class QWidget;

namespace gorvan {

class YPFaceLayer : public QObject {
    Q_OBJECT
public:
    // `paint` draws the face on a layer whose painter has the widget's own
    // rectangle at `face`; `room` is how far beyond it the face may reach.
    using Painter = std::function<void(QPainter& painter, const QRectF& face)>;

    YPFaceLayer(QWidget* owner, QMargins room, Painter paint);
    ~YPFaceLayer() override;

    // Faces of widgets inside `host` are painted in it, under the child of
    // `host` that holds them.
    static void markHost(QWidget* host);

    // The face changed: paint it again, also where it reaches beyond the
    // widget.
    void update();
    // The widget painting the face, or null while the owner has no parent.
    QWidget* layer() const { return m_layer; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void attach();
    void follow();

    QWidget* m_owner;
    QMargins m_room;
    Painter m_paint;
    QPointer<QWidget> m_layer;
    QList<QPointer<QWidget>> m_watched;
};

} // namespace gorvan
