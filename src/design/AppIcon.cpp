#include "AppIcon.h"

#include <QFile>
#include <QHash>
#include <QPainter>
#include <QRegularExpression>
#include <QSvgRenderer>

namespace mz {

namespace {

QByteArray svgSource(const QString& name) {
    static QHash<QString, QByteArray> cache;
    auto it = cache.constFind(name);
    if (it != cache.constEnd())
        return *it;
    QByteArray data;
    // Names are plain words; anything else would address other resources.
    static const QRegularExpression plain(QStringLiteral("^[a-z0-9_]+$"));
    if (plain.match(name).hasMatch()) {
        QFile file(QStringLiteral(":/assets/icons/%1.svg").arg(name));
        if (file.open(QIODevice::ReadOnly))
            data = file.readAll();
    }
    cache.insert(name, data);
    return data;
}

} // namespace

AppIcon::AppIcon(QQuickItem* parent) : QQuickPaintedItem(parent) {
    setAntialiasing(true);
    setImplicitSize(m_size, m_size);
}

void AppIcon::setName(const QString& name) {
    if (name == m_name)
        return;
    m_name = name;
    update();
    emit nameChanged();
}

void AppIcon::setColor(const QColor& color) {
    if (color == m_color)
        return;
    m_color = color;
    update();
    emit colorChanged();
}

void AppIcon::setIconSize(qreal size) {
    if (qFuzzyCompare(size, m_size))
        return;
    m_size = size;
    setImplicitSize(size, size);
    update();
    emit sizeChanged();
}

bool AppIcon::isValid() const {
    return !svgSource(m_name).isEmpty();
}

bool AppIcon::draw(QPainter& painter, const QString& name, const QColor& color, const QRectF& rect) {
    QByteArray source = svgSource(name);
    if (source.isEmpty())
        return false;
    source.replace("currentColor", color.name(QColor::HexRgb).toLatin1());
    QSvgRenderer renderer(source);
    if (!renderer.isValid())
        return false;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(painter.opacity() * color.alphaF());
    renderer.render(&painter, rect);
    painter.restore();
    return true;
}

void AppIcon::paint(QPainter* painter) {
    const qreal side = std::min(width(), height());
    const QRectF box((width() - side) / 2, (height() - side) / 2, side, side);
    draw(*painter, m_name, m_color, box);
}

} // namespace mz
