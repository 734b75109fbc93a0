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
    // Each end: from the picture's corner along the edge to where the arc begins, along the frame's quarter circle
    // to the side, and back to the corner (drawn directly: a path subtraction costs more than the rest of the card).
    const qreal edge = m_bottom ? height() : 0;
    const qreal arcTop = m_bottom ? height() - 2 * r : 0;
    QPainterPath caps;
    caps.moveTo(0, edge);
    caps.lineTo(r, edge);
    caps.arcTo(QRectF(0, arcTop, 2 * r, 2 * r), m_bottom ? 270 : 90, m_bottom ? -90 : 90);
    caps.closeSubpath();
    caps.moveTo(width(), edge);
    caps.lineTo(width() - r, edge);
    caps.arcTo(QRectF(width() - 2 * r, arcTop, 2 * r, 2 * r), m_bottom ? 270 : 90, m_bottom ? 90 : -90);
    caps.closeSubpath();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->fillPath(caps, m_color);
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
