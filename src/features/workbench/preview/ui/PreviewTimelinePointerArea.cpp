#include "features/workbench/preview/ui/PreviewTimelinePointerArea.h"

#include "features/workbench/preview/ui/PreviewTimelineGestures.h"

#include <QGuiApplication>
#include <QLineF>
#include <QMouseEvent>
#include <QPointingDevice>
#include <QStyleHints>
#include <QTouchEvent>
#include <QWheelEvent>

#include <utility>

namespace mz {

PreviewTimelinePointerArea::PreviewTimelinePointerArea(QQuickItem* parent) : QQuickItem(parent) {
    setFiltersChildMouseEvents(true);
    setAcceptedMouseButtons(Qt::LeftButton);
    setAcceptTouchEvents(true);
}

void PreviewTimelinePointerArea::setGestures(PreviewTimelineGestures* gestures) {
    if (m_gestures == gestures)
        return;
    m_gestures = gestures;
    emit gesturesChanged();
}

bool PreviewTimelinePointerArea::childMouseEventFilter(QQuickItem*, QEvent* event) {
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseMove:
    case QEvent::MouseButtonRelease:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
        observe(event);
        // Watching only, until a pointer drags or pinches: the item under it still gets a tap.
        return takeScrubs(static_cast<QPointerEvent*>(event));
    case QEvent::TouchCancel:
        observe(event);
        break;
    default:
        break;
    }
    return false;
}

bool PreviewTimelinePointerArea::moved(Track& track, QPointF at) const {
    if (!track.scrub)
        track.scrub = QLineF(track.pressedAt, at).length() > QGuiApplication::styleHints()->startDragDistance();
    return track.scrub;
}

bool PreviewTimelinePointerArea::takeScrubs(QPointerEvent* event) {
    bool taken = false;
    const bool mouse = event->isSinglePointEvent();
    // A mouse event made from a touch goes with the touch.
    if (mouse && event->device() && event->device()->type() == QInputDevice::DeviceType::TouchScreen)
        return false;
    for (const QEventPoint& point : event->points()) {
        const bool scrub = mouse ? m_mouse.scrub : m_touches.value(point.id()).scrub;
        if (!scrub || event->exclusiveGrabber(point) == this)
            continue;
        // A holder is told it lost the pointer: its press ends without a tap. A finger that joins a pinch is
        // taken before any item presses.
        event->setExclusiveGrabber(point, this);
        taken = true;
    }
    return taken;
}

void PreviewTimelinePointerArea::mousePressEvent(QMouseEvent* event) {
    observe(event);
    event->accept();
}

void PreviewTimelinePointerArea::mouseMoveEvent(QMouseEvent* event) {
    observe(event);
    event->accept();
}

void PreviewTimelinePointerArea::mouseReleaseEvent(QMouseEvent* event) {
    observe(event);
    event->accept();
}

void PreviewTimelinePointerArea::mouseUngrabEvent() {
    // Taking the pointer from an item keeps it down.
    if (m_mouseDown && m_gestures && !m_mouse.scrub) {
        m_mouseDown = false;
        m_gestures->onPointerUp(mousePointer);
    }
}

void PreviewTimelinePointerArea::touchEvent(QTouchEvent* event) {
    observe(event);
    event->accept();
}

void PreviewTimelinePointerArea::touchUngrabEvent() {
    if (!m_gestures)
        return;
    m_touches.clear();
    for (int id : std::exchange(m_touchesDown, {}))
        m_gestures->onPointerUp(id);
}

void PreviewTimelinePointerArea::wheelEvent(QWheelEvent* event) {
    if (!m_gestures) {
        event->ignore();
        return;
    }
    // Positive towards the end and downwards, in logical pixels.
    const QPointF delta = !event->pixelDelta().isNull() ? -QPointF(event->pixelDelta())
                                                        : -QPointF(event->angleDelta()) / 120.0 * wheelNotchPixels;
    event->setAccepted(m_gestures->onPointerSignal(event->scenePosition(), delta, event->modifiers()));
}

void PreviewTimelinePointerArea::observe(QEvent* event) {
    if (!m_gestures)
        return;
    // The filter and this item's own handler both see a press that no child took: the pointer's down state keeps
    // it from counting twice (moves go to one grabber only, seen once).
    if (auto* mouse = dynamic_cast<QMouseEvent*>(event))
        observeMouse(mouse);
    else if (auto* touch = dynamic_cast<QTouchEvent*>(event))
        observeTouch(touch);
}

void PreviewTimelinePointerArea::observeMouse(QMouseEvent* event) {
    // A mouse event made from a touch is seen as the touch.
    if (event->device() && event->device()->type() == QInputDevice::DeviceType::TouchScreen)
        return;
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        if (event->button() != Qt::LeftButton || m_mouseDown)
            return;
        m_mouseDown = true;
        m_mouse = {event->scenePosition(), event->scenePosition(), event->timestamp(), false};
        emit pressed();
        m_gestures->onPointerDown(mousePointer, event->scenePosition());
        break;
    case QEvent::MouseMove:
        if (!m_mouseDown || !(event->buttons() & Qt::LeftButton) ||
            (event->timestamp() == m_mouse.lastTime && event->scenePosition() == m_mouse.lastAt))
            return;
        m_mouse.lastAt = event->scenePosition();
        m_mouse.lastTime = event->timestamp();
        moved(m_mouse, event->scenePosition());
        m_gestures->onPointerMove(mousePointer, event->scenePosition());
        break;
    case QEvent::MouseButtonRelease:
        if (event->button() != Qt::LeftButton || !m_mouseDown)
            return;
        m_mouseDown = false;
        m_gestures->onPointerUp(mousePointer);
        break;
    default:
        break;
    }
}

void PreviewTimelinePointerArea::observeTouch(QTouchEvent* event) {
    for (const QEventPoint& point : event->points()) {
        const int id = point.id();
        if (event->type() == QEvent::TouchCancel) {
            if (m_touchesDown.remove(id))
                m_gestures->onPointerUp(id);
            continue;
        }
        switch (point.state()) {
        case QEventPoint::Pressed:
            if (m_touchesDown.contains(id))
                break;
            if (m_touchesDown.isEmpty())
                m_touches.clear();
            m_touchesDown.insert(id);
            m_touches.insert(id, {point.scenePosition(), point.scenePosition(), point.timestamp(), false});
            // Two fingers pinch: neither taps.
            if (m_touchesDown.size() > 1)
                for (Track& track : m_touches)
                    track.scrub = true;
            emit pressed();
            m_gestures->onPointerDown(id, point.scenePosition());
            break;
        case QEventPoint::Updated: {
            if (!m_touchesDown.contains(id))
                break;
            Track& track = m_touches[id];
            if (point.timestamp() == track.lastTime && point.scenePosition() == track.lastAt)
                break;
            track.lastAt = point.scenePosition();
            track.lastTime = point.timestamp();
            moved(track, point.scenePosition());
            m_gestures->onPointerMove(id, point.scenePosition());
            break;
        }
        case QEventPoint::Released:
            // Kept until the window has delivered it: a scrub's release is still taken from the item.
            if (m_touchesDown.remove(id))
                m_gestures->onPointerUp(id);
            break;
        default:
            break;
        }
    }
}

} // namespace mz
