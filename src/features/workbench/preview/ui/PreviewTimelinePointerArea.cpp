#include "features/workbench/preview/ui/PreviewTimelinePointerArea.h"

#include "features/workbench/preview/ui/PreviewTimelineGestures.h"

#include <QMouseEvent>
#include <QPointingDevice>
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
    case QEvent::TouchCancel:
        observe(event);
        break;
    default:
        break;
    }
    // Only watching: the item under the pointer still gets the event.
    return false;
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
    if (m_mouseDown && m_gestures) {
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
        emit pressed();
        m_gestures->onPointerDown(mousePointer, event->scenePosition());
        break;
    case QEvent::MouseMove:
        if (m_mouseDown && (event->buttons() & Qt::LeftButton))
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
            m_touchesDown.insert(id);
            emit pressed();
            m_gestures->onPointerDown(id, point.scenePosition());
            break;
        case QEventPoint::Updated:
            if (m_touchesDown.contains(id))
                m_gestures->onPointerMove(id, point.scenePosition());
            break;
        case QEventPoint::Released:
            if (m_touchesDown.remove(id))
                m_gestures->onPointerUp(id);
            break;
        default:
            break;
        }
    }
}

} // namespace mz
