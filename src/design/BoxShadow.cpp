/*
 * Paints a blurred rounded box as a stack of translucent layers, in an item larger than the box it
 * shades. Property setters and the target's geometry signals lead to relayout(), which places the
 * item and asks for a repaint. paint() finds the box again by taking extent() off each side, so
 * both must use the same margin.
 */
#include "BoxShadow.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace mz {

BoxShadow::BoxShadow(QQuickItem* parent) : QQuickPaintedItem(parent) {
    setAntialiasing(true);
    // Puts the shadow beneath siblings at the default z of 0, whatever their declaration order.
    setZ(-1);
}

// Margin on each side: blur 12, spread 2 and offset (0, 4) give 12 + 2 + 4 + 1 = 19. A negative
// spread does not reduce it.
qreal BoxShadow::extent() const {
    return m_blur + std::max<qreal>(0, m_spread) + std::max(std::abs(m_dx), std::abs(m_dy)) + 1;
}

void BoxShadow::relayout() {
    if (m_target) {
        const qreal e = extent();
        // A sibling's position is in the same coordinates as ours; any other target, such as the
        // parent itself, is taken to start at (0, 0). With a margin of 19, a 100 x 40 sibling at
        // (10, 10) puts this item at (-9, -9) with size 138 x 78.
        const QPointF origin = m_target->parentItem() == parentItem() ? m_target->position() : QPointF();
        setPosition(origin - QPointF(e, e));
        setSize(QSizeF(m_target->width() + 2 * e, m_target->height() + 2 * e));
    }
    update();
}

void BoxShadow::paint(QPainter* painter) {
    if (m_color.alpha() == 0)
        return;
    const qreal e = extent();
    const QRectF box(e + m_dx, e + m_dy, width() - 2 * e, height() - 2 * e);
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    // A blur approximated by stacked, growing boxes; each adds an equal share of the colour.
    const int steps = m_blur > 0 ? std::max(2, int(std::ceil(m_blur / 1.5))) : 1;
    QColor layer = m_color;
    // Blur 12 gives 8 steps, so an alpha of 0.4 becomes 0.05 per layer.
    layer.setAlphaF(m_color.alphaF() / steps);
    for (int i = 0; i < steps; ++i) {
        // A single step would divide by zero. With blur 12 and spread 2, grow runs from -4 to 8.
        const qreal f = steps == 1 ? 0 : qreal(i) / (steps - 1);
        // From half the blur inside the spread box to half the blur outside it: a linear fall-off.
        const qreal grow = m_spread + m_blur * (f - 0.5);
        const QRectF r = box.adjusted(-grow, -grow, grow, grow);
        // A negative grow can use up a small box entirely.
        if (r.width() <= 0 || r.height() <= 0)
            continue;
        // The corner radius changes with the box so that the layers' corners stay concentric.
        const qreal radius = std::max<qreal>(0, m_radius + grow);
        painter->setBrush(layer);
        QPainterPath path;
        path.addRoundedRect(r, radius, radius);
        painter->drawPath(path);
    }
}

// Setting an equal value does nothing. Even a colour change goes through relayout(), as that is
// where update() is called.
#define MZ_SETTER(name, member, type)                                                                                  \
    void BoxShadow::name(type value) {                                                                                 \
        if (member == value)                                                                                           \
            return;                                                                                                    \
        member = value;                                                                                                \
        relayout();                                                                                                    \
        emit shapeChanged();                                                                                           \
    }
MZ_SETTER(setColor, m_color, const QColor&)
MZ_SETTER(setBlurRadius, m_blur, qreal)
MZ_SETTER(setSpread, m_spread, qreal)
MZ_SETTER(setOffsetX, m_dx, qreal)
MZ_SETTER(setOffsetY, m_dy, qreal)
MZ_SETTER(setRadius, m_radius, qreal)
#undef MZ_SETTER

void BoxShadow::setTarget(QQuickItem* target) {
    if (m_target == target)
        return;
    // Otherwise the old target's moves would keep triggering relayout().
    if (m_target)
        disconnect(m_target, nullptr, this, nullptr);
    m_target = target;
    if (m_target) {
        connect(m_target, &QQuickItem::xChanged, this, &BoxShadow::relayout);
        connect(m_target, &QQuickItem::yChanged, this, &BoxShadow::relayout);
        connect(m_target, &QQuickItem::widthChanged, this, &BoxShadow::relayout);
        connect(m_target, &QQuickItem::heightChanged, this, &BoxShadow::relayout);
    }
    relayout();
    emit shapeChanged();
}

} // namespace mz
