#include "AppIcon.h"

#include <QCache>
#include <QFile>
#include <QHash>
#include <QImage>
#include <QMutex>
#include <QPainter>
#include <QRegularExpression>
#include <QSvgRenderer>
#include <QtMath>

#include <algorithm>
#include <cmath>

namespace mz {

namespace {

// The cache's lock: paint() runs on the render thread of each window.
QMutex& cacheLock() {
    static QMutex lock;
    return lock;
}

QByteArray svgSourceLocked(const QString& name) {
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

QByteArray svgSource(const QString& name) {
    QMutexLocker locker(&cacheLock());
    return svgSourceLocked(name);
}

// Glyphs drawn once per name, colour and pixel size: parsing the SVG and building a renderer costs far more than
// drawing the finished image. A null image stands for a glyph that does not render. Bounded by its pixel bytes.
QImage renderedGlyph(const QString& name, QRgb rgb, const QSize& pixels) {
    static QCache<QString, QImage> cache(4 * 1024 * 1024);
    const QString key =
        QStringLiteral("%1|%2|%3x%4").arg(name).arg(rgb, 0, 16).arg(pixels.width()).arg(pixels.height());
    QMutexLocker locker(&cacheLock());
    if (const QImage* image = cache.object(key))
        return *image;
    QByteArray source = svgSourceLocked(name);
    QImage image;
    if (!source.isEmpty()) {
        source.replace("currentColor", QColor(rgb).name(QColor::HexRgb).toLatin1());
        QSvgRenderer renderer(source);
        if (renderer.isValid()) {
            image = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::transparent);
            QPainter painter(&image);
            painter.setRenderHint(QPainter::Antialiasing);
            renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(pixels)));
        }
    }
    cache.insert(key, new QImage(image), std::max<qsizetype>(1, image.sizeInBytes()));
    return image;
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
    if (rect.isEmpty())
        return !svgSource(name).isEmpty();
    // Rendered at the device's pixel size, so that a scaled or high-density target stays sharp.
    const QTransform device = painter.deviceTransform();
    const qreal scale = std::max(std::hypot(device.m11(), device.m12()), std::hypot(device.m21(), device.m22()));
    const QSize pixels(std::max(1, qCeil(rect.width() * scale)), std::max(1, qCeil(rect.height() * scale)));
    const QImage image = renderedGlyph(name, color.rgb() | 0xFF000000u, pixels);
    if (image.isNull())
        return false;
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setOpacity(painter.opacity() * color.alphaF());
    painter.drawImage(rect, image);
    painter.restore();
    return true;
}

void AppIcon::paint(QPainter* painter) {
    const qreal side = std::min(width(), height());
    const QRectF box((width() - side) / 2, (height() - side) / 2, side, side);
    draw(*painter, m_name, m_color, box);
}

} // namespace mz
