// The purchase page's payment code: encoding a payment link and painting its modules at the Alipay size (216).
#include "features/commerce/ui/PaymentCodeArea.h"

#include <benchmark/benchmark.h>

#include <QImage>
#include <QPainter>

namespace {

const QString codeUrl = QStringLiteral("http://127.0.0.1:8787/standin/pay/MZ1797685478000003");

void BM_PaymentCodeEncode(benchmark::State& state) {
    for (auto _ : state) {
        mz::QrMatrix matrix = mz::encodeQr(codeUrl);
        benchmark::DoNotOptimize(matrix);
    }
}
BENCHMARK(BM_PaymentCodeEncode)->Unit(benchmark::kMicrosecond);

void BM_PaymentCodePaint216(benchmark::State& state) {
    mz::PaymentCodeArea area;
    area.setSize(QSizeF(216, 216));
    area.setText(codeUrl);
    QImage target(216, 216, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        QPainter painter(&target);
        area.paint(&painter);
    }
}
BENCHMARK(BM_PaymentCodePaint216)->Unit(benchmark::kMicrosecond);

} // namespace
