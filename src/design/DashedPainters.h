#pragma once

#include <QColor>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

class QPainter;

namespace mz {

// Dashed outline (radius 16) over the add buttons of the narrow assets layout.
class DashedTileBorderPainter : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT

public:
    explicit DashedTileBorderPainter(QQuickItem* parent = nullptr);
    static void draw(QPainter& painter, QSizeF size);
    // Nothing it draws depends on parameters.
    static bool shouldRepaint(const DashedTileBorderPainter&) { return false; }
    void paint(QPainter* painter) override { draw(*painter, size()); }
};

// Dashed rectangle behind the placeholder of a storyboard card that waits for its generation.
class DashedRectPainter : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT

public:
    explicit DashedRectPainter(QQuickItem* parent = nullptr);
    static void draw(QPainter& painter, QSizeF size);
    static bool shouldRepaint(const DashedRectPainter&) { return false; }
    void paint(QPainter* painter) override { draw(*painter, size()); }
};

// Dashed rounded outline in a given colour (the reference-image area of the new-style dialog).
class DashedRoundedBorderPainter : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)
    Q_PROPERTY(qreal radius READ radius WRITE setRadius NOTIFY radiusChanged)

public:
    explicit DashedRoundedBorderPainter(QQuickItem* parent = nullptr);
    static void draw(QPainter& painter, QSizeF size, const QColor& color, qreal radius);
    // Only a change of colour asks for a repaint.
    bool shouldRepaint(const QColor& previousColor) const { return previousColor != m_color; }
    void paint(QPainter* painter) override { draw(*painter, size(), m_color, m_radius); }

    QColor color() const { return m_color; }
    void setColor(const QColor& color);
    qreal radius() const { return m_radius; }
    void setRadius(qreal radius);

signals:
    void colorChanged();
    void radiusChanged();

private:
    QColor m_color;
    qreal m_radius = 8;
};

// The moving gold highlight of the brand shimmer line.
class BrandShimmerPainter : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(qreal progress READ progress WRITE setProgress NOTIFY progressChanged)

public:
    explicit BrandShimmerPainter(QQuickItem* parent = nullptr);
    static void draw(QPainter& painter, QSizeF size, qreal progress);
    // Any difference repaints, a NaN on either side included.
    static bool shouldRepaint(qreal previous, qreal next) { return !(previous == next); }
    void paint(QPainter* painter) override { draw(*painter, size(), m_progress); }

    qreal progress() const { return m_progress; }
    void setProgress(qreal progress);

signals:
    void progressChanged();

private:
    qreal m_progress = 0;
};

} // namespace mz
