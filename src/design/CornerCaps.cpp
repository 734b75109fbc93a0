#include "CornerCaps.h"

#include <QPainter>
#include <QPainterPath>

namespace mz {

CornerCaps::CornerCaps(QQuickItem* parent) : QQuickPaintedItem(parent) {
    setAntialiasing(true);
}

void CornerCaps::paint(QPainter* painter) {
    const qreal r = std::min({m_radius, width() / 2, height()});
    if (r <= 0 || m_color.alpha() == 0)
        return;
    // Each end: the square of the corner less the quarter of the frame's circle inside it.
    const qreal edgeY = m_bottom ? height() - r : 0;
    const qreal circleY = m_bottom ? height() - 2 * r : 0;
    QPainterPath caps;
    caps.addRect(QRectF(0, edgeY, r, r));
    caps.addRect(QRectF(width() - r, edgeY, r, r));
    QPainterPath circles;
    circles.addEllipse(QRectF(0, circleY, 2 * r, 2 * r));
    circles.addEllipse(QRectF(width() - 2 * r, circleY, 2 * r, 2 * r));
    painter->setRenderHint(QPainter::Antialiasing);
    painter->fillPath(caps.subtracted(circles), m_color);
}

void CornerCaps::setColor(const QColor& color) {
    if (color == m_color)
        return;
    m_color = color;
    update();
    emit changed();
}

void CornerCaps::setRadius(qreal radius) {
    if (qFuzzyCompare(radius, m_radius))
        return;
    m_radius = radius;
    update();
    emit changed();
}

void CornerCaps::setAlongBottom(bool bottom) {
    if (bottom == m_bottom)
        return;
    m_bottom = bottom;
    update();
    emit changed();
}

} // namespace mz
