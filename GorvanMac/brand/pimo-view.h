#pragma once

// The mascot Pimo in a pose, standing on a soft ground shadow, optionally
// saying something in a speech bubble above. Pose and bubble changes cross
// over with the brand spring (the old picture shrinks and fades as the new
// one grows in); while shown, the mascot breathes: it stretches to 1.025 of
// its height about its feet and back, unless reduce motion was on when it
// appeared. Without a picture for the pose it shows a white paw on a teal
// disc.

#include <functional>
#include <optional>
#include <vector>

#include <QImage>
#include <QString>
#include <QWidget>

#include "brand/pimo-pose.h"

namespace gorvan {

class YPAnimatedValue;

class PimoView : public QWidget {
    Q_OBJECT
public:
    using PictureSource = std::function<std::optional<QImage>(PimoPose)>;

    PimoView(PimoPose pose, double height = 140, std::optional<QString> bubble = std::nullopt,
        QWidget* parent = nullptr);

    PimoPose pose() const { return m_pose; }
    double mascotHeight() const { return m_height; }
    const std::optional<QString>& bubble() const { return m_bubble; }
    void setPose(PimoPose pose);
    void setBubble(std::optional<QString> bubble);
    // Where pictures come from: the brand bundle unless replaced.
    void setPictureSource(PictureSource source);

    bool isBreathing() const { return m_breathing; }
    // The mascot's current vertical stretch (1 at rest).
    double breathScale() const;
    // Whether the current pose is drawn from a picture (else the fallback).
    bool showsPicture() const;
    // Draws the whole mascot (ground, picture, bubble) scaled about its feet,
    // for views that grow it under the pointer; 1 at rest. The view keeps room
    // above the mascot for the largest scale reserved.
    void setDisplayScale(double scale);
    double displayScale() const { return m_displayScale; }
    void reserveDisplayScale(double largest);
    // Where the mascot stands at rest (without bubble, breath or scale), in
    // the view's coordinates.
    QRectF mascotRect() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void showEvent(QShowEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    struct MascotLayer {
        PimoPose pose;
        YPAnimatedValue* presence;
        bool leaving = false;
    };
    struct BubbleLayer {
        QString text;
        YPAnimatedValue* presence;
        bool leaving = false;
    };

    YPAnimatedValue* makePresence(double initial);
    void dropSettledLayers();
    void updateAccessibleName();
    double contentWidth(int width) const;
    double bubbleSpaceFor(int width) const;
    double mascotWidth() const;
    QMargins margins() const;
    void paintMascot(QPainter& painter, const QRectF& frame, PimoPose pose);

    PimoPose m_pose;
    double m_height;
    std::optional<QString> m_bubble;
    PictureSource m_pictures;
    std::vector<MascotLayer> m_mascots;
    std::vector<BubbleLayer> m_bubbles;
    YPAnimatedValue* m_bubbleSpace;
    YPAnimatedValue* m_breathe;
    bool m_breathing = false;
    bool m_appeared = false;
    double m_displayScale = 1;
    double m_largestDisplayScale = 1;
};

} // namespace gorvan
