#pragma once

#include "features/workbench/preview/ui/PreviewTimelineLayout.h"

#include <QList>
#include <QObject>
#include <QPair>
#include <QPointF>
#include <QPointer>
#include <QQuickItem>
#include <QSet>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

namespace mz {

// Turns the pointer input on the timeline's lanes into seeks, scrolling and zoom steps: one pointer seeks to the
// time under it and keeps seeking while dragged, scrolling near the edges; two pointers pinch-zoom; the wheel pans,
// or zooms around the pointer with Ctrl or Meta held, after which the time that was under the pointer is put back
// under it. Positions are in scene coordinates; the view's boxes are attached by the timeline's view.
class PreviewTimelineGestures : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by its timeline")

public:
    // What the gestures read of the timeline's current inputs and how they reach its signals.
    struct Readers {
        // The layout of the current clips at the current zoom.
        std::function<PreviewTimelineLayout()> layout;
        std::function<void(qint64 episodeMs)> seek;
        std::function<void()> zoomIn;
        std::function<void()> zoomOut;
    };
    // Runs the callback once after the next frame.
    using FrameScheduler = std::function<void(std::function<void()>)>;

    static constexpr double edgeZone = 50;
    static constexpr double edgeScrollFactor = 0.3;
    static constexpr double wheelZoomStep = 30;
    static constexpr double pinchThreshold = 0.05;

    explicit PreviewTimelineGestures(Readers readers, QObject* parent = nullptr);

    // The content box (x 0 at the first clip), the viewport box (the visible part) and the horizontal scroller (a
    // Flickable: contentX is the offset, contentWidth less its width the maximum extent).
    Q_INVOKABLE void attach(QQuickItem* content, QQuickItem* viewport, QQuickItem* scroller);
    void setFrameScheduler(FrameScheduler scheduler) { m_afterFrame = std::move(scheduler); }

    void onPointerDown(int pointerId, QPointF scenePosition);
    void onPointerMove(int pointerId, QPointF scenePosition);
    // Also for a cancelled pointer.
    void onPointerUp(int pointerId);
    // One wheel event; `scrollDelta` in logical pixels, positive towards the end (x) and downwards (y). True when the
    // timeline took the event, so nothing else should scroll by it.
    bool onPointerSignal(QPointF scenePosition, QPointF scrollDelta, Qt::KeyboardModifiers modifiers);

    double scrollOffset() const;
    bool scrubbing() const { return m_scrubbing; }
    double wheelZoomAccumulator() const { return m_wheelZoomAccumulator; }
    std::optional<double> pinchReferenceDistance() const { return m_pinchReferenceDistance; }
    bool anchorCorrectionPending() const { return m_anchorCorrectionPending; }

private:
    void seekAt(QPointF scenePosition);
    void autoScroll(QPointF scenePosition);
    void pinch();
    bool panBy(double delta);
    void zoomAt(QPointF scenePosition, bool zoomIn);
    void correctAnchor(qint64 anchoredMs, double anchor);
    double maxScrollExtent() const;
    void scheduleAfterFrame(std::function<void()> callback);

    Readers m_readers;
    FrameScheduler m_afterFrame;
    QPointer<QQuickItem> m_content;
    QPointer<QQuickItem> m_viewport;
    QPointer<QQuickItem> m_scroller;
    QSet<int> m_activePointers;
    // In the order the pointers went down.
    QList<QPair<int, QPointF>> m_pointerPositions;
    bool m_scrubbing = false;
    double m_wheelZoomAccumulator = 0;
    std::optional<double> m_pinchReferenceDistance;
    bool m_anchorCorrectionPending = false;
};

} // namespace mz
