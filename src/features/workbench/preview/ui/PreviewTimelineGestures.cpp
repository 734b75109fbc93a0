/*
 * Keeps track of the pointers that are down and turns their movement, and wheel events, into
 * seeks, scroll offsets and zoom steps. Scrolling is written straight to the attached scroller,
 * while seeks and zooms leave through the reader callbacks and come back as a new layout. The
 * number of active pointers picks the gesture: one scrubs, more pinch. A zoom is finished in a
 * second step after the next frame, when the scroll offset is set from the new layout. Items must
 * be attached first, since gestures without them have no effect.
 */
#include "features/workbench/preview/ui/PreviewTimelineGestures.h"

#include <QLineF>
#include <QQuickWindow>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace mz {

PreviewTimelineGestures::PreviewTimelineGestures(Readers readers, QObject* parent)
    : QObject(parent), m_readers(std::move(readers)) {}

// The items are held by QPointer and stay owned by the view. If the view destroys them the
// pointers turn null, which the methods test for.
void PreviewTimelineGestures::attach(QQuickItem* content, QQuickItem* viewport, QQuickItem* scroller) {
    m_content = content;
    m_viewport = viewport;
    m_scroller = scroller;
}

// The first pointer seeks at once, so a plain tap moves the playhead. Another one ends the scrub
// and records the distance between the two oldest pointers as the start of a pinch. An id that is
// already known has its position updated instead of being added twice.
void PreviewTimelineGestures::onPointerDown(int pointerId, QPointF scenePosition) {
    m_activePointers.insert(pointerId);
    bool known = false;
    for (auto& [id, position] : m_pointerPositions) {
        if (id == pointerId) {
            position = scenePosition;
            known = true;
        }
    }
    if (!known)
        m_pointerPositions.append({pointerId, scenePosition});
    if (m_activePointers.size() == 1) {
        m_scrubbing = true;
        seekAt(scenePosition);
        return;
    }
    m_scrubbing = false;
    if (m_pointerPositions.size() >= 2)
        m_pinchReferenceDistance = QLineF(m_pointerPositions[0].second, m_pointerPositions[1].second).length();
}

void PreviewTimelineGestures::onPointerMove(int pointerId, QPointF scenePosition) {
    for (auto& [id, position] : m_pointerPositions) {
        if (id == pointerId)
            position = scenePosition;
    }
    if (m_activePointers.size() > 1) {
        m_scrubbing = false;
        pinch();
        return;
    }
    // After a pinch the remaining finger has m_scrubbing false, so it does not drag the playhead
    // until a new press begins.
    if (m_activePointers.size() == 1 && m_activePointers.contains(pointerId) && m_scrubbing) {
        seekAt(scenePosition);
        autoScroll(scenePosition);
    }
}

// Once fewer than two pointers are left the reference distance is dropped, so an old pinch cannot
// influence the next one.
void PreviewTimelineGestures::onPointerUp(int pointerId) {
    m_activePointers.remove(pointerId);
    m_pointerPositions.removeIf([pointerId](const QPair<int, QPointF>& entry) { return entry.first == pointerId; });
    if (m_activePointers.size() <= 1)
        m_pinchReferenceDistance.reset();
    m_scrubbing = false;
}

bool PreviewTimelineGestures::onPointerSignal(QPointF scenePosition, QPointF scrollDelta,
                                              Qt::KeyboardModifiers modifiers) {
    if (modifiers & (Qt::ControlModifier | Qt::MetaModifier)) {
        // Small deltas add up over several events. A y delta of -75 makes the sum 75: two steps
        // in, 15 left over. A following +50 gives -35: one step out, -5 left over.
        m_wheelZoomAccumulator -= scrollDelta.y();
        while (m_wheelZoomAccumulator >= wheelZoomStep) {
            zoomAt(scenePosition, true);
            m_wheelZoomAccumulator -= wheelZoomStep;
        }
        while (m_wheelZoomAccumulator <= -wheelZoomStep) {
            zoomAt(scenePosition, false);
            m_wheelZoomAccumulator += wheelZoomStep;
        }
        // A zoom gesture: whatever scrolls around the timeline stays where it is.
        return true;
    }
    // Sideways movement wins; vertical movement pans only with Shift held, and is otherwise left
    // to the page.
    double delta = scrollDelta.x();
    if (delta == 0) {
        if (!(modifiers & Qt::ShiftModifier))
            return false;
        delta = scrollDelta.y();
    }
    if (delta == 0)
        return false;
    // Left to the page's own scrolling when the timeline could not move.
    return panBy(delta);
}

double PreviewTimelineGestures::scrollOffset() const {
    return m_scroller ? m_scroller->property("contentX").toDouble() : 0.0;
}

// Content of 1500 in a scroller 600 wide can move by 900; content narrower than the scroller
// cannot move at all.
double PreviewTimelineGestures::maxScrollExtent() const {
    if (!m_scroller)
        return 0;
    return std::max(0.0, m_scroller->property("contentWidth").toDouble() - m_scroller->width());
}

void PreviewTimelineGestures::seekAt(QPointF scenePosition) {
    const PreviewTimelineLayout layout = m_readers.layout();
    if (layout.totalDurationMs() == 0 || !m_content)
        return;
    // Mapping into the content box already accounts for scrolling, since that box moves with the
    // offset.
    m_readers.seek(layout.timeMsAtX(m_content->mapFromScene(scenePosition).x()));
}

// The step grows with the depth into the edge zone. In a viewport 600 wide, x 590 is 40 past the
// inner edge at 550 and scrolls by 12; x 10 scrolls by -12. Beyond the viewport it keeps growing.
// It runs per move event, so a pointer held still does not scroll.
void PreviewTimelineGestures::autoScroll(QPointF scenePosition) {
    if (!m_scroller || !m_viewport || m_viewport->width() <= 0 || m_viewport->height() <= 0)
        return;
    const double width = m_viewport->width();
    const double x = m_viewport->mapFromScene(scenePosition).x();
    double step = 0;
    if (x > width - edgeZone)
        step = (x - (width - edgeZone)) * edgeScrollFactor;
    else if (x < edgeZone)
        step = (x - edgeZone) * edgeScrollFactor;
    if (std::abs(step) < 0.5)
        return;
    m_scroller->setProperty("contentX", std::clamp(scrollOffset() + step, 0.0, maxScrollExtent()));
}

void PreviewTimelineGestures::pinch() {
    if (m_pointerPositions.size() < 2)
        return;
    const QPointF first = m_pointerPositions[0].second;
    const QPointF second = m_pointerPositions[1].second;
    const double distance = QLineF(first, second).length();
    // Without a usable reference this distance becomes it, which also avoids dividing by zero when
    // both pointers were at one spot.
    if (!m_pinchReferenceDistance || *m_pinchReferenceDistance == 0) {
        m_pinchReferenceDistance = distance;
        return;
    }
    const double ratio = distance / *m_pinchReferenceDistance - 1;
    // From a reference of 200, a distance of 208 (4%) does nothing, while 212 (6%) zooms in one
    // step and becomes the new reference. A single move gives one step at most, however large the
    // change.
    if (ratio == 0 || std::abs(ratio) <= pinchThreshold)
        return;
    m_pinchReferenceDistance = distance;
    zoomAt((first + second) / 2, ratio > 0);
}

bool PreviewTimelineGestures::panBy(double delta) {
    if (!m_scroller || delta == 0)
        return false;
    const double offset = scrollOffset();
    const double next = std::clamp(offset + delta, 0.0, maxScrollExtent());
    // At either end nothing moves, and false lets the wheel event go on to whatever scrolls around
    // the timeline.
    if (next == offset)
        return false;
    m_scroller->setProperty("contentX", next);
    return true;
}

void PreviewTimelineGestures::zoomAt(QPointF scenePosition, bool zoomIn) {
    if (!m_viewport || m_viewport->width() <= 0)
        return;
    const double anchor = std::clamp(m_viewport->mapFromScene(scenePosition).x(), 0.0, m_viewport->width());
    // Read before the zoom callback, because afterwards the same x may stand for another time.
    const qint64 anchoredMs = m_readers.layout().timeMsAtX(scrollOffset() + anchor);
    if (zoomIn)
        m_readers.zoomIn();
    else
        m_readers.zoomOut();
    if (m_anchorCorrectionPending)
        return;
    // Steps before the next frame share this anchor: the page has stored their zoom by then.
    m_anchorCorrectionPending = true;
    // The guard covers a scheduler that runs the callback after this object is gone.
    scheduleAfterFrame([guard = QPointer(this), anchoredMs, anchor] {
        if (guard)
            guard->correctAnchor(anchoredMs, anchor);
    });
}

void PreviewTimelineGestures::correctAnchor(qint64 anchoredMs, double anchor) {
    // Cleared before the early return, so that later zooms can schedule a correction even if this
    // one finds no view.
    m_anchorCorrectionPending = false;
    if (!m_content || !m_viewport || !m_scroller)
        return;
    const PreviewTimelineLayout layout = m_readers.layout();
    // Computed from the new layout rather than read back from the scroller, which may not have laid out yet.
    const double maxExtent = std::max(0.0, layout.totalWidth() - m_viewport->width());
    // Puts the anchored time back at its old place in the viewport: with the pointer at 100 and
    // that time now at x 480, the offset becomes 380. Near the ends the clamp wins and the time
    // shifts.
    m_scroller->setProperty("contentX", std::clamp(layout.xForTimeMs(anchoredMs) - anchor, 0.0, maxExtent));
}

void PreviewTimelineGestures::scheduleAfterFrame(std::function<void()> callback) {
    if (m_afterFrame) {
        m_afterFrame(std::move(callback));
        return;
    }
    // Without a window there is no frame to wait for, so the callback runs on the next pass of the
    // event loop.
    QQuickWindow* window = m_viewport ? m_viewport->window() : nullptr;
    if (!window) {
        QTimer::singleShot(0, this, std::move(callback));
        return;
    }
    // The frame's end may be signalled from the render thread; the callback runs here, on the UI thread.
    connect(window, &QQuickWindow::afterFrameEnd, this, std::move(callback),
            static_cast<Qt::ConnectionType>(Qt::QueuedConnection | Qt::SingleShotConnection));
    // An idle window renders nothing, so a frame is requested; otherwise the callback could wait
    // indefinitely.
    window->update();
}

} // namespace mz
