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

public:
    explicit SpinnerArc(QQuickItem* parent = nullptr);
    void paint(QPainter* painter) override;

    QColor color() const { return m_color; }
    void setColor(const QColor& color);
    qreal strokeWidth() const { return m_strokeWidth; }
    void setStrokeWidth(qreal width);
    qreal span() const { return m_span; }
    void setSpan(qreal degrees);

signals:
    void colorChanged();
    void strokeWidthChanged();
    void spanChanged();

private:
    QColor m_color = Qt::white;
    qreal m_strokeWidth = 2;
    qreal m_span = 270;
};

} // namespace mz
