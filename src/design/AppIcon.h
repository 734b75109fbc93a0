#pragma once

#include <QColor>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

class QPainter;

namespace mz {

// One of the design system's glyphs (assets/icons/<name>.svg) drawn in a colour. The SVGs paint in
// "currentColor", which takes `color`.
class AppIcon : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY nameChanged)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)
    Q_PROPERTY(qreal size READ iconSize WRITE setIconSize NOTIFY sizeChanged)
    Q_PROPERTY(bool valid READ isValid NOTIFY nameChanged)

public:
    explicit AppIcon(QQuickItem* parent = nullptr);

    QString name() const { return m_name; }
    void setName(const QString& name);
    QColor color() const { return m_color; }
    void setColor(const QColor& color);
    qreal iconSize() const { return m_size; }
    void setIconSize(qreal size);
    bool isValid() const;

    void paint(QPainter* painter) override;

    // Draws glyph `name` into `rect`; false when there is no such glyph.
    static bool draw(QPainter& painter, const QString& name, const QColor& color, const QRectF& rect);

signals:
    void nameChanged();
    void colorChanged();
    void sizeChanged();

private:
    QString m_name;
    QColor m_color = Qt::white;
    qreal m_size = 24;
};

} // namespace mz
