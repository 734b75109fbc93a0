/*
 * Paints dashed borders and a moving gold highlight as Qt Quick items. Each item's paint() passes
 * its size and properties to a static draw(), which can therefore render onto any QPainter.
 * Rounded borders go from roundedBox through dash::alongPath to strokePieces, while the plain
 * rectangle dashes its four sides one by one. The property setters decide when an item is painted
 * again.
 */
#include "DashedPainters.h"

#include "DashGeometry.h"
#include "Palette.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace mz {

namespace {

QPainterPath roundedBox(QSizeF size, qreal radius) {
    QPainterPath path;
    path.addRoundedRect(QRectF(QPointF(0, 0), size), radius, radius);
    return path;
}

// Pieces are drawn one at a time so that the gaps between them stay open. save and restore keep
// the pen and render hint from leaking to the caller.
void strokePieces(QPainter& painter, const QList<QPolygonF>& pieces, const QPen& pen) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    for (const QPolygonF& piece : pieces)
        painter.drawPolyline(piece);
    painter.restore();
}

QPen stroke(const QColor& color, qreal width) {
    QPen pen(color, width);
    // QPen's default square cap would lengthen each dash by half the pen width at both ends: at
    // width 1, a 5 on, 4 off pattern would look like 6 on, 3 off.
    pen.setCapStyle(Qt::FlatCap);
    pen.setJoinStyle(Qt::MiterJoin);
    return pen;
}

} // namespace

DashedTileBorderPainter::DashedTileBorderPainter(QQuickItem* parent) : QQuickPaintedItem(parent) {
    setAntialiasing(true);
}

void DashedTileBorderPainter::draw(QPainter& painter, QSizeF size) {
    // Radius 16, dashes of 5 repeating every 9, which leaves gaps of 4.
    strokePieces(painter, dash::alongPath(roundedBox(size, 16), 5, 9),
                 stroke(palette::withOpacity(palette::outline, 0.92), 1.0));
}

DashedRectPainter::DashedRectPainter(QQuickItem* parent) : QQuickPaintedItem(parent) {
    setAntialiasing(true);
}

void DashedRectPainter::draw(QPainter& painter, QSizeF size) {
    const qreal w = size.width();
    const qreal h = size.height();
    // Inset by 1 so that the 1 px stroke stays inside the item, listed clockwise from the top
    // left.
    const QPointF corners[] = {{1, 1}, {w - 1, 1}, {w - 1, h - 1}, {1, h - 1}};
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(stroke(palette::withOpacity(palette::textMuted, 0.72), 1.0));
    for (int i = 0; i < 4; ++i) {
        // `% 4` joins the last corner to the first. The pattern restarts at every corner, unlike
        // the rounded borders, where it runs on around the contour.
        for (const QLineF& segment : dash::alongLine(corners[i], corners[(i + 1) % 4], 6, 10)) {
            painter.drawLine(segment);
        }
    }
    painter.restore();
}

DashedRoundedBorderPainter::DashedRoundedBorderPainter(QQuickItem* parent)
    : QQuickPaintedItem(parent), m_color(QColor::fromRgba(palette::outline)) {
    setAntialiasing(true);
}

void DashedRoundedBorderPainter::draw(QPainter& painter, QSizeF size, const QColor& color, qreal radius) {
    strokePieces(painter, dash::alongPath(roundedBox(size, radius), 6, 10), stroke(color, 1.2));
}

void DashedRoundedBorderPainter::setColor(const QColor& color) {
    if (color == m_color)
        return;
    // Saved before the assignment, because shouldRepaint compares its argument with the current
    // m_color.
    const QColor previous = m_color;
    m_color = color;
    if (shouldRepaint(previous))
        update();
    emit colorChanged();
}

void DashedRoundedBorderPainter::setRadius(qreal radius) {
    if (qFuzzyCompare(radius, m_radius))
        return;
    m_radius = radius;
    // The radius only takes effect on the next layout or repaint of the box.
    emit radiusChanged();
}

BrandShimmerPainter::BrandShimmerPainter(QQuickItem* parent) : QQuickPaintedItem(parent) {
    setAntialiasing(true);
}

void BrandShimmerPainter::draw(QPainter& painter, QSizeF size, qreal progress) {
    const qreal w = size.width();
    const qreal h = size.height();
    // A NaN or infinite progress would end up in the gradient's coordinates, so nothing is drawn.
    if (w <= 0 || h <= 0 || !std::isfinite(progress))
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setClipPath(roundedBox(size, 2));
    // The band is as wide as the item, and its centre runs from -0.4w to 1.4w. With w = 200,
    // progress 0 spans -180 to 20, 0.5 covers 0 to 200 exactly, and 1 spans 180 to 380.
    const qreal centre = w * (1.8 * progress - 0.4);
    QLinearGradient gradient(QPointF(centre - w / 2, h / 2), QPointF(centre + w / 2, h / 2));
    gradient.setColorAt(0, QColor::fromRgba(palette::transparent));
    gradient.setColorAt(0.35, QColor::fromRgba(palette::gold));
    gradient.setColorAt(0.65, QColor::fromRgba(palette::goldHover));
    gradient.setColorAt(1, QColor::fromRgba(palette::transparent));
    // Pad extends the transparent end stops, so the item outside the band stays unpainted; a
    // repeating spread would show further bands.
    gradient.setSpread(QGradient::PadSpread);
    painter.fillRect(QRectF(0, 0, w, h), gradient);
    painter.restore();
}

void BrandShimmerPainter::setProgress(qreal progress) {
    const qreal previous = m_progress;
    // An exact comparison, so even the smallest animation step repaints.
    if (!shouldRepaint(previous, progress))
        return;
    m_progress = progress;
    update();
    emit progressChanged();
}

} // namespace mz
