// Painting the design system's glyphs, as every AppIcon does on each repaint.
#include "design/AppIcon.h"

#include <benchmark/benchmark.h>

#include <QFile>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

namespace {

// One glyph at one size, over and over (a hovered button repainting).
void BM_AppIconPaintSame(benchmark::State& state) {
    const int side = static_cast<int>(state.range(0));
    QImage target(side, side, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        target.fill(Qt::transparent);
        QPainter painter(&target);
        mz::AppIcon::draw(painter, QStringLiteral("error_outline"), QColor(0xF4, 0x43, 0x36), QRectF(0, 0, side, side));
    }
}
BENCHMARK(BM_AppIconPaintSame)->Arg(24)->Arg(48)->Unit(benchmark::kMicrosecond);

// A sidebar's worth of different glyphs in two colours (idle and active).
void BM_AppIconPaintSidebar(benchmark::State& state) {
    const QStringList names{"home", "movie", "inventory", "work", "person", "settings", "support_agent"};
    QImage target(24, 24, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        for (const QString& name : names) {
            for (const QColor& color : {QColor(0xB9, 0xB1, 0xA3), QColor(0xF4, 0xF0, 0xE6)}) {
                target.fill(Qt::transparent);
                QPainter painter(&target);
                mz::AppIcon::draw(painter, name, color, QRectF(0, 0, 24, 24));
            }
        }
    }
}
BENCHMARK(BM_AppIconPaintSidebar)->Unit(benchmark::kMicrosecond);

// What a paint cost while every paint parsed the SVG and built a renderer (the source bytes already cached): the
// baseline the glyph cache is measured against.
void BM_SvgRendererPerPaint(benchmark::State& state) {
    const int side = static_cast<int>(state.range(0));
    QFile file(QStringLiteral(":/assets/icons/error_outline.svg"));
    if (!file.open(QIODevice::ReadOnly)) {
        state.SkipWithError("no icon");
        return;
    }
    const QByteArray cached = file.readAll();
    QImage target(side, side, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        target.fill(Qt::transparent);
        QPainter painter(&target);
        QByteArray source = cached;
        source.replace("currentColor", QColor(0xF4, 0x43, 0x36).name(QColor::HexRgb).toLatin1());
        QSvgRenderer renderer(source);
        painter.setRenderHint(QPainter::Antialiasing);
        renderer.render(&painter, QRectF(0, 0, side, side));
    }
}
BENCHMARK(BM_SvgRendererPerPaint)->Arg(24)->Arg(48)->Unit(benchmark::kMicrosecond);

} // namespace
