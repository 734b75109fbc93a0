#pragma once

#include <QColor>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

namespace mz {

// The arc of a circular spinner (three quarters of a ring); AppSpinner turns it.
class SpinnerArc : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)
    Q_PROPERTY(qreal strokeWidth READ strokeWidth WRITE setStrokeWidth NOTIFY strokeWidthChanged)
    Q_PROPERTY(qreal span READ span WRITE setSpan NOTIFY spanChanged)
    // Where the arc starts, clockwise from 12 o'clock. Turning the arc by repainting it keeps its edge smooth; a
    // rotated texture shows jagged edges under the software renderer.
    Q_PROPERTY(qreal startAngle READ startAngle WRITE setStartAngle NOTIFY startAngleChanged)

public:
    explicit SpinnerArc(QQuickItem* parent = nullptr);
    void paint(QPainter* painter) override;

    QColor color() const { return m_color; }
    void setColor(const QColor& color);
    qreal strokeWidth() const { return m_strokeWidth; }
    void setStrokeWidth(qreal width);
    qreal span() const { return m_span; }
    void setSpan(qreal degrees);
    qreal startAngle() const { return m_startAngle; }
    void setStartAngle(qreal degrees);

signals:
    void colorChanged();
    void strokeWidthChanged();
    void spanChanged();
    void startAngleChanged();

private:
    QColor m_color = Qt::white;
    qreal m_strokeWidth = 2;
    qreal m_span = 270;
    qreal m_startAngle = 0;
};

} // namespace mz
