#include "features/workbench/preview/ui/PreviewTimelinePointerArea.h"

#include "features/workbench/preview/ui/PreviewTimelineGestures.h"

#include <QMouseEvent>
#include <QPointingDevice>
#include <QTouchEvent>
#include <QWheelEvent>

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
    // Nothing to do per point: a cancelled touch arrives as TouchCancel through the filter or here.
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
    // The filter and this item's own handler may both see one event.
    const auto* pointer = static_cast<QPointerEvent*>(event);
    if (event == m_lastEvent && pointer->timestamp() == m_lastTimestamp && int(event->type()) == m_lastType)
        return;
    m_lastEvent = event;
    m_lastTimestamp = pointer->timestamp();
    m_lastType = int(event->type());
    if (!m_gestures)
        return;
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
        if (event->type() == QEvent::TouchCancel) {
            m_gestures->onPointerUp(point.id());
            continue;
        }
        switch (point.state()) {
        case QEventPoint::Pressed:
            emit pressed();
            m_gestures->onPointerDown(point.id(), point.scenePosition());
            break;
        case QEventPoint::Updated:
            m_gestures->onPointerMove(point.id(), point.scenePosition());
            break;
        case QEventPoint::Released:
            m_gestures->onPointerUp(point.id());
            break;
        default:
            break;
        }
    }
}

} // namespace mz
