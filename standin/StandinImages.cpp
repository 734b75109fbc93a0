/*
 * Draws a bordered, coloured rectangle in memory and encodes it as PNG. The hue comes from the
 * label's hash, so equal labels share a colour.
 */
#include "StandinImages.h"

#include <QBuffer>
#include <QColor>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

namespace mz {

QByteArray renderPlaceholderPng(const QString& label, int width, int height) {
    // Each side is kept within 1 to 4096, so zero or negative sizes still give an image.
    QImage image(qBound(1, width, 4096), qBound(1, height, 4096), QImage::Format_ARGB32_Premultiplied);
    const int hue = static_cast<int>(qHash(label) % 360);
    image.fill(QColor::fromHsv(hue, 110, 170));
    {
        // The inner scope ends the painter before the image is saved.
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(QColor::fromHsv(hue, 130, 90), 4));
        painter.drawRect(image.rect().adjusted(2, 2, -2, -2));
        // Drawing text needs a QGuiApplication; without one the label is skipped.
        if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
            painter.setPen(Qt::white);
            painter.drawText(image.rect(), Qt::AlignCenter | Qt::TextWordWrap, label);
        }
    }
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

} // namespace mz
