#pragma once

#include <QHash>
#include <QPointF>
#include <QPointer>
#include <QQuickItem>
#include <QSet>
#include <QtQml/qqmlregistration.h>

namespace mz {

class PreviewTimelineGestures;

// The timeline's content box, which listens to the pointer without taking it from the lane items: it sees every
// press, move and release on its children (so a press on an item both seeks and, released, taps the item), takes
// the presses nobody else wants, and hands the wheel to the gestures, which say whether it was taken. A pointer
// that drags or pinches is a scrub, not a tap: the box takes it from the item, which then taps nothing.
class PreviewTimelinePointerArea : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_MOC_INCLUDE("features/workbench/preview/ui/PreviewTimelineGestures.h")
    Q_PROPERTY(mz::PreviewTimelineGestures* gestures READ gestures WRITE setGestures NOTIFY gesturesChanged)

public:
    // One notch of a mouse wheel (120 eighths of a degree) in logical pixels: three 20 px lines.
    static constexpr double wheelNotchPixels = 60;
    static constexpr int mousePointer = -1;

    explicit PreviewTimelinePointerArea(QQuickItem* parent = nullptr);

    PreviewTimelineGestures* gestures() const { return m_gestures; }
    void setGestures(PreviewTimelineGestures* gestures);

signals:
    void gesturesChanged();
    // A pointer went down on the lanes (the timeline takes the keyboard focus).
    void pressed();

protected:
    bool childMouseEventFilter(QQuickItem* item, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseUngrabEvent() override;
    void touchEvent(QTouchEvent* event) override;
    void touchUngrabEvent() override;
    void wheelEvent(QWheelEvent* event) override;

private:
    // What a pointer did so far: where it went down, where it was last seen (the window may show a child the same
    // event twice), and whether it dragged or pinched.
    struct Track {
        QPointF pressedAt;
        QPointF lastAt;
        ulong lastTime = 0;
        bool scrub = false;
    };

    void observe(QEvent* event);
    void observeMouse(QMouseEvent* event);
    void observeTouch(QTouchEvent* event);
    // Whether the pointer is now a scrub that the item under it must not tap.
    bool moved(Track& track, QPointF at) const;
    // Takes the scrubbing pointers of the event from the child that holds them; true when one was taken.
    bool takeScrubs(QPointerEvent* event);

    QPointer<PreviewTimelineGestures> m_gestures;
    bool m_mouseDown = false;
    Track m_mouse;
    QSet<int> m_touchesDown;
    QHash<int, Track> m_touches;
};

} // namespace mz
