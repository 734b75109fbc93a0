/*
 * Paints one arc from the current properties. A setter that sees a real change stores it,
 * schedules a repaint and then notifies QML.
 */
#include "SpinnerArc.h"

#include <QPainter>

namespace mz {

SpinnerArc::SpinnerArc(QQuickItem* parent) : QQuickPaintedItem(parent) {
    setAntialiasing(true);
}

void SpinnerArc::paint(QPainter* painter) {
    // The pen is centred on its path, so the box gives up one stroke width: a 24 by 24 item with
    // stroke 2 gets a 22 box at offset 1.
    const qreal side = std::min(width(), height()) - m_strokeWidth;
    if (side <= 0)
        return;
    const QRectF box((width() - side) / 2, (height() - side) / 2, side, side);
    QPen pen(m_color, m_strokeWidth);
    pen.setCapStyle(Qt::RoundCap);
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(pen);
    // drawArc counts sixteenths of a degree, counter-clockwise from 3 o'clock. Start 0 becomes
    // 1440, the top, and span 270 becomes -4320, clockwise.
    painter->drawArc(box, qRound((90 - m_startAngle) * 16), -qRound(m_span * 16));
}

void SpinnerArc::setColor(const QColor& color) {
    if (color == m_color)
        return;
    m_color = color;
    update();
    emit colorChanged();
}

void SpinnerArc::setStrokeWidth(qreal width) {
    if (qFuzzyCompare(width, m_strokeWidth))
        return;
    m_strokeWidth = width;
    update();
    emit strokeWidthChanged();
}

void SpinnerArc::setStartAngle(qreal degrees) {
    if (qFuzzyCompare(degrees, m_startAngle))
        return;
    m_startAngle = degrees;
    update();
    emit startAngleChanged();
}

void SpinnerArc::setSpan(qreal degrees) {
    if (qFuzzyCompare(degrees, m_span))
        return;
    m_span = degrees;
    update();
    emit spanChanged();
}

} // namespace mz
