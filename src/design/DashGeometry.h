#pragma once

#include <QLineF>
#include <QList>
#include <QPainterPath>
#include <QPolygonF>

namespace mz::dash {

// Dashes along every closed contour of `path`: from each contour's start, one piece from d to min(d + dash, L)
// for d = 0, period, 2 * period, ... while d < L. Curves are flattened first. Each piece is drawn on its own.
QList<QPolygonF> alongPath(const QPainterPath& path, qreal dash, qreal period);

// Dashes along the straight line p→q: segments from t to min(t + dash, L) for t = 0, period, ... while t < L.
// A zero-length line gives none.
QList<QLineF> alongLine(QPointF p, QPointF q, qreal dash, qreal period);

} // namespace mz::dash
