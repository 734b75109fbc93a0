#pragma once

#include <QPointer>
#include <QQuickItem>
#include <QSet>
#include <QtQml/qqmlregistration.h>

namespace mz {

class PreviewTimelineGestures;

// The timeline's content box, which listens to the pointer without taking it from the lane items: it sees every
// press, move and release on its children (so a press on an item both seeks and, released, taps the item), takes
// the presses nobody else wants, and hands the wheel to the gestures, which say whether it was taken.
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
    void observe(QEvent* event);
    void observeMouse(QMouseEvent* event);
    void observeTouch(QTouchEvent* event);

    QPointer<PreviewTimelineGestures> m_gestures;
    bool m_mouseDown = false;
    QSet<int> m_touchesDown;
};

} // namespace mz
