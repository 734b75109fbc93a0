#pragma once

#include <QQuickPaintedItem>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <vector>

namespace mz {

// The modules of a QR code: `size` × `size` booleans, row by row (true: dark).
struct QrMatrix {
    int size = 0;
    std::vector<bool> modules;
    bool dark(int x, int y) const { return modules[size_t(y) * size_t(size) + size_t(x)]; }
    bool operator==(const QrMatrix&) const = default;
};
// The code of `text` at error correction level L in 8-bit mode; empty when it cannot be encoded.
QrMatrix encodeQr(const QString& text);

// A payment link drawn as a QR code: black square modules on white with a white margin of 10, scaled to the
// item's height and snapped to whole pixels, so it stays sharp at any size.
class PaymentCodeArea : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    Q_PROPERTY(int moduleCount READ moduleCount NOTIFY textChanged)
public:
    static constexpr int margin = 10;

    explicit PaymentCodeArea(QQuickItem* parent = nullptr);

    QString text() const { return m_text; }
    void setText(const QString& text);
    int moduleCount() const { return m_matrix.size; }
    const QrMatrix& matrix() const { return m_matrix; }

    void paint(QPainter* painter) override;

signals:
    void textChanged();

private:
    QString m_text;
    QrMatrix m_matrix;
};

} // namespace mz
