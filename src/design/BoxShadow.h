#pragma once

#include <QColor>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

namespace mz {

// A soft shadow (or glow) of a rounded box. Put it behind the box, filling it: it paints outside its own bounds
// by growing itself by the blur, spread and offset.
class BoxShadow : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY shapeChanged)
    Q_PROPERTY(qreal blurRadius READ blurRadius WRITE setBlurRadius NOTIFY shapeChanged)
    Q_PROPERTY(qreal spread READ spread WRITE setSpread NOTIFY shapeChanged)
    Q_PROPERTY(qreal offsetX READ offsetX WRITE setOffsetX NOTIFY shapeChanged)
    Q_PROPERTY(qreal offsetY READ offsetY WRITE setOffsetY NOTIFY shapeChanged)
    Q_PROPERTY(qreal radius READ radius WRITE setRadius NOTIFY shapeChanged)
    // The box the shadow belongs to, in this item's parent's coordinates (usually its sibling).
    Q_PROPERTY(QQuickItem* target READ target WRITE setTarget NOTIFY shapeChanged)

public:
    explicit BoxShadow(QQuickItem* parent = nullptr);
    void paint(QPainter* painter) override;

    QColor color() const { return m_color; }
    void setColor(const QColor& c);
    qreal blurRadius() const { return m_blur; }
    void setBlurRadius(qreal r);
    qreal spread() const { return m_spread; }
    void setSpread(qreal s);
    qreal offsetX() const { return m_dx; }
    void setOffsetX(qreal x);
    qreal offsetY() const { return m_dy; }
    void setOffsetY(qreal y);
    qreal radius() const { return m_radius; }
    void setRadius(qreal r);
    QQuickItem* target() const { return m_target; }
    void setTarget(QQuickItem* target);

signals:
    void shapeChanged();

private:
    void relayout();
    qreal extent() const;

    QColor m_color = Qt::transparent;
    qreal m_blur = 0;
    qreal m_spread = 0;
    qreal m_dx = 0;
    qreal m_dy = 0;
    qreal m_radius = 0;
    QPointer<QQuickItem> m_target;
};

} // namespace mz
