#pragma once

#include <QColor>
#include <QRgb>

// The single dark palette. Every colour of the design system comes from here.
namespace mz::palette {

inline constexpr QRgb ink = 0xFF171512;
inline constexpr QRgb surface = 0xFF211F1B;
inline constexpr QRgb inputFill = 0xFF28251F;
inline constexpr QRgb inputFocus = 0xFF2B271F;
inline constexpr QRgb raisedSurface = 0xFF302C25;
inline constexpr QRgb border = 0xFF3C372E;
inline constexpr QRgb outline = 0xFF565045;
inline constexpr QRgb gold = 0xFFC9A56A;
inline constexpr QRgb goldHover = 0xFFD8BA82;
inline constexpr QRgb goldPressed = 0xFFAF8D57;
inline constexpr QRgb goldLight = 0xFFE0C38F;
inline constexpr QRgb text = 0xFFF4F0E6;
inline constexpr QRgb textMuted = 0xFFB9B1A3;
inline constexpr QRgb textSubtle = 0xFF837C70;
inline constexpr QRgb danger = 0xFFD75A4A;

// Status colours of notices and badges.
inline constexpr QRgb statusInfo = 0xFF2196F3;
inline constexpr QRgb statusSuccess = 0xFF4CAF50;
inline constexpr QRgb badgeSuccess = 0xFF67C23A;
// The blue of links and of hovered order cards.
inline constexpr QRgb accentBlue = 0xFF409EFF;
inline constexpr QRgb statusWarning = 0xFFFF9800;
inline constexpr QRgb statusError = 0xFFE53935;

inline constexpr QRgb white = 0xFFFFFFFF;
inline constexpr QRgb black = 0xFF000000;
inline constexpr QRgb transparent = 0x00000000;

// `color` with its alpha multiplied by `opacity` (0..1).
inline QColor withOpacity(QRgb color, double opacity) {
    QColor c = QColor::fromRgba(color);
    c.setAlphaF(c.alphaF() * opacity);
    return c;
}
inline QColor withOpacity(const QColor& color, double opacity) {
    QColor c = color;
    c.setAlphaF(c.alphaF() * opacity);
    return c;
}

// `top` drawn over the opaque `bottom`: the resulting opaque colour.
inline QColor blendOver(const QColor& top, const QColor& bottom) {
    const double a = top.alphaF();
    auto mix = [a](double t, double b) { return t * a + b * (1.0 - a); };
    return QColor::fromRgbF(float(mix(top.redF(), bottom.redF())), float(mix(top.greenF(), bottom.greenF())),
                            float(mix(top.blueF(), bottom.blueF())), 1.0f);
}

} // namespace mz::palette
