#pragma once

#include <QColor>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

namespace mz {

// Rounds the two corners at the ends of a square picture's edge: laid as a strip (as high as the radius) along the
// picture's top or bottom edge, it paints the part of each end's corner outside the rounded frame in the colour
// behind the frame. A clip to a rounded shape has no cheap form in Qt 6.4 (a layer per picture, or a shader);
// this costs a texture the size of the strip, painted again only when the width or a property changes.
class CornerCaps : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY changed)
    Q_PROPERTY(qreal radius READ radius WRITE setRadius NOTIFY changed)
    // The strip lies along the picture's bottom edge (its top edge otherwise).
    Q_PROPERTY(bool alongBottom READ alongBottom WRITE setAlongBottom NOTIFY changed)

public:
    explicit CornerCaps(QQuickItem* parent = nullptr);
    void paint(QPainter* painter) override;

    QColor color() const { return m_color; }
    void setColor(const QColor& color);
    qreal radius() const { return m_radius; }
    void setRadius(qreal radius);
    bool alongBottom() const { return m_bottom; }
    void setAlongBottom(bool bottom);

signals:
    void changed();

private:
    QColor m_color = Qt::black;
    qreal m_radius = 6;
    bool m_bottom = false;
};

} // namespace mz
