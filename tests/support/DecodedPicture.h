#pragma once

// Whether a service picture (the Image inside an AppImage) is decoded at the size it is shown.
#include <QQuickItem>
#include <QSize>
#include <QString>

namespace mz::test {

// Empty when `picture` is painted no larger than its decoded pixels at the screen's `ratio` (it stays sharp) and is
// decoded below `served`, the picture's own size; else what is wrong.
inline QString decodedAtShownSize(const QQuickItem* picture, QSize served, qreal ratio = 1) {
    if (!picture)
        return QStringLiteral("no picture");
    const QString sizes = QStringLiteral("painted %1x%2, decoded %3x%4, served %5x%6")
                              .arg(picture->width())
                              .arg(picture->height())
                              .arg(picture->implicitWidth())
                              .arg(picture->implicitHeight())
                              .arg(served.width())
                              .arg(served.height());
    if (picture->width() * ratio > picture->implicitWidth() + 0.5 ||
        picture->height() * ratio > picture->implicitHeight() + 0.5)
        return QStringLiteral("enlarged: ") + sizes;
    if (picture->implicitWidth() >= served.width() || picture->implicitHeight() >= served.height())
        return QStringLiteral("decoded at its own size: ") + sizes;
    return QString();
}

} // namespace mz::test
