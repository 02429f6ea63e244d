#include "brand/face-layer.h"

#include <QEvent>
#include <QPainter>
#include <QVariant>
#include <QWidget>

namespace gorvan {

namespace {

constexpr const char* hostProperty = "ypFaceHost";

class Layer final : public QWidget {
public:
    Layer(QWidget* parent, const YPFaceLayer::Painter& paint, const QMargins& room)
        : QWidget(parent)
        , m_paint(paint)
        , m_room(room)
    {
        setObjectName(QStringLiteral("ypFaceLayer"));
        // The face is part of its widget's picture: the pointer goes there.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        m_paint(painter, QRectF(rect()).adjusted(m_room.left(), m_room.top(), -m_room.right(), -m_room.bottom()));
    }

private:
    const YPFaceLayer::Painter& m_paint;
    QMargins m_room;
};

} // namespace

YPFaceLayer::YPFaceLayer(QWidget* owner, QMargins room, Painter paint)
    : QObject(owner)
    , m_owner(owner)
    , m_room(room)
    , m_paint(std::move(paint))
{
    attach();
}

YPFaceLayer::~YPFaceLayer()
{
    delete m_layer.data();
}

void YPFaceLayer::markHost(QWidget* host)
{
    host->setProperty(hostProperty, true);
}

void YPFaceLayer::update()
{
    if (m_layer)
        m_layer->update();
}

void YPFaceLayer::attach()
{
    for (const QPointer<QWidget>& widget : std::as_const(m_watched))
        if (widget)
            widget->removeEventFilter(this);
    m_watched.clear();
    m_owner->installEventFilter(this);
    m_watched.append(m_owner);

    // The host is the nearest marked ancestor, else the parent. Every widget
    // above the owner is watched: those below the host may move the owner
    // within it, and any may be put elsewhere, which may bring a host.
    QWidget* host = m_owner->parentWidget();
    for (QWidget* up = host; up; up = up->parentWidget())
        if (up->property(hostProperty).toBool()) {
            host = up;
            break;
        }
    for (QWidget* up = m_owner->parentWidget(); up; up = up->parentWidget()) {
        up->installEventFilter(this);
        m_watched.append(up);
    }

    if (!host) {
        delete m_layer.data();
        return;
    }
    if (!m_layer)
        m_layer = new Layer(host, m_paint, m_room);
    else if (m_layer->parentWidget() != host)
        m_layer->setParent(host);
    follow();
}

void YPFaceLayer::follow()
{
    if (!m_layer)
        return;
    QWidget* host = m_layer->parentWidget();
    // The host's child that holds the owner: the layer stands right under it.
    QWidget* branch = m_owner;
    while (branch->parentWidget() && branch->parentWidget() != host)
        branch = branch->parentWidget();
    const QPoint at = m_owner->mapTo(host, QPoint(0, 0));
    m_layer->setGeometry(QRect(at, m_owner->size()).marginsAdded(m_room));
    m_layer->stackUnder(branch);
    m_layer->setVisible(m_owner->isVisibleTo(host));
}

bool YPFaceLayer::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::ParentChange:
        attach();
        break;
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::ShowToParent:
    case QEvent::HideToParent:
        follow();
        break;
    case QEvent::EnabledChange:
        update();
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace gorvan
