/*
 * Encodes a text with libqrencode and paints the result as black squares in a centred white box.
 * setText encodes once and keeps the matrix, which paint only reads. An empty text or a failed
 * encoding leaves size 0, and then just the white box is drawn.
 */
#include "features/commerce/ui/PaymentCodeArea.h"

#include <QPainter>
#include <QQuickWindow>

#include <qrencode.h>

#include <cmath>

namespace mz {

QrMatrix encodeQr(const QString& text) {
    QrMatrix matrix;
    if (text.isEmpty())
        return matrix;
    const QByteArray bytes = text.toUtf8();
    // Version 0 lets the library choose the smallest version that holds the bytes.
    QRcode* code = QRcode_encodeData(int(bytes.size()), reinterpret_cast<const unsigned char*>(bytes.constData()), 0,
                                     QR_ECLEVEL_L);
    if (!code)
        return matrix;
    matrix.size = code->width;
    matrix.modules.resize(size_t(code->width) * size_t(code->width));
    // Only the lowest bit of a library byte tells dark from light; the higher bits describe the
    // module's role.
    for (size_t i = 0; i < matrix.modules.size(); ++i)
        matrix.modules[i] = (code->data[i] & 1) != 0;
    QRcode_free(code);
    return matrix;
}

PaymentCodeArea::PaymentCodeArea(QQuickItem* parent) : QQuickPaintedItem(parent) {
    setAntialiasing(false);
}

void PaymentCodeArea::setText(const QString& text) {
    if (text == m_text)
        return;
    m_text = text;
    // Renewed before the signal, because moduleCount is announced by textChanged too.
    m_matrix = encodeQr(text);
    emit textChanged();
    update();
}

void PaymentCodeArea::paint(QPainter* painter) {
    const qreal side = std::min(width(), height());
    if (side <= 0)
        return;
    const QRectF box((width() - side) / 2, (height() - side) / 2, side, side);
    painter->fillRect(box, Qt::white);
    if (m_matrix.size == 0)
        return;
    const qreal inner = side - 2 * margin;
    if (inner <= 0)
        return;
    const qreal dpr = window() ? window()->effectiveDevicePixelRatio() : 1.0;
    // Module edges fall on device pixels: each edge is rounded on its own, so neighbours meet without gaps.
    const auto edge = [&](qreal origin, int index) {
        return std::round((origin + inner * index / m_matrix.size) * dpr) / dpr;
    };
    const qreal left = box.x() + margin;
    const qreal top = box.y() + margin;
    painter->setRenderHint(QPainter::Antialiasing, false);
    for (int y = 0; y < m_matrix.size; ++y) {
        const qreal y0 = edge(top, y);
        const qreal y1 = edge(top, y + 1);
        for (int x = 0; x < m_matrix.size; ++x) {
            if (!m_matrix.dark(x, y))
                continue;
            const qreal x0 = edge(left, x);
            painter->fillRect(QRectF(x0, y0, edge(left, x + 1) - x0, y1 - y0), Qt::black);
        }
    }
}

} // namespace mz
