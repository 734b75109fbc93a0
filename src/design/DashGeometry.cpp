/*
 * Cuts outlines and straight lines into separate dash pieces by arc length, without drawing
 * anything. Paths are flattened to polygons, closed, and walked with a table of cumulative
 * lengths; lines are stepped directly along a unit vector. Both trim the last dash at the end.
 */
#include "DashGeometry.h"

#include <cmath>

namespace mz::dash {

namespace {

// The point at distance `at` along `polyline`, given its cumulative segment lengths.
QPointF pointAt(const QPolygonF& polyline, const QList<qreal>& lengths, qreal at, qsizetype* segment) {
    // The search resumes from the caller's segment and only moves forward, so successive calls
    // with one cursor need non-decreasing distances.
    qsizetype i = *segment;
    while (i + 1 < lengths.size() && lengths[i + 1] < at)
        ++i;
    *segment = i;
    const qreal segmentLength = lengths[i + 1] - lengths[i];
    // Repeated points give a zero-length segment; f = 0 avoids dividing by zero.
    const qreal f = segmentLength > 0 ? (at - lengths[i]) / segmentLength : 0;
    return polyline[i] + (polyline[i + 1] - polyline[i]) * f;
}

void dashPolyline(const QPolygonF& polyline, qreal dash, qreal period, QList<QPolygonF>* out) {
    if (polyline.size() < 2)
        return;
    QList<qreal> lengths{0};
    for (qsizetype i = 1; i < polyline.size(); ++i) {
        lengths << lengths.last() + QLineF(polyline[i - 1], polyline[i]).length();
    }
    const qreal total = lengths.last();
    qsizetype segment = 0;
    // Two 10-long segments with dash 5 and period 9 give 0–5, 9–14 (bending at 10) and 18–20.
    for (qreal d = 0; d < total; d += period) {
        const qreal end = std::min(d + dash, total);
        QPolygonF piece;
        piece << pointAt(polyline, lengths, d, &segment);
        qsizetype s = segment;
        // Keep the corners the piece passes so that curved contours stay curved.
        for (qsizetype i = s + 1; i < lengths.size() && lengths[i] < end; ++i)
            piece << polyline[i];
        // A copy, because with dash > period the next piece starts before this one ends.
        qsizetype endSegment = segment;
        piece << pointAt(polyline, lengths, end, &endSegment);
        out->append(piece);
    }
}

} // namespace

QList<QPolygonF> alongPath(const QPainterPath& path, qreal dash, qreal period) {
    QList<QPolygonF> pieces;
    // A period of zero or less would never advance the loop.
    if (dash <= 0 || period <= 0)
        return pieces;
    for (QPolygonF contour : path.toSubpathPolygons()) {
        if (contour.size() >= 2 && contour.first() != contour.last())
            contour << contour.first();
        dashPolyline(contour, dash, period, &pieces);
    }
    return pieces;
}

QList<QLineF> alongLine(QPointF p, QPointF q, qreal dash, qreal period) {
    QList<QLineF> segments;
    const qreal length = QLineF(p, q).length();
    if (length <= 0 || period <= 0)
        return segments;
    const QPointF u = (q - p) / length;
    for (qreal t = 0; t < length; t += period)
        segments << QLineF(p + u * t, p + u * std::min(t + dash, length));
    return segments;
}

} // namespace mz::dash
