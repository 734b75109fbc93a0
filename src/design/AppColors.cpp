/*
 * Builds the app's colour set, either from the fixed palette or from a theme, and blends or prints
 * it. The brace lists fill the fields by position, in the order toString prints them, so a
 * reordered field must be moved in each list as well.
 */
#include "AppColors.h"

#include "AppTheme.h"
#include "Palette.h"

namespace mz {

AppColors AppColors::app() {
    // fromRgba keeps the alpha stored in the value; the plain QColor constructor would make the
    // colour opaque.
    auto c = [](QRgb rgba) { return QColor::fromRgba(rgba); };
    return {c(palette::gold),      c(palette::ink),    c(palette::danger),    c(palette::text),
            c(palette::goldLight), c(palette::border), c(palette::textMuted), c(palette::textSubtle)};
}

AppColors AppColors::of(const AppTheme& theme) {
    // A theme that carries its own colours wins outright; nothing is mixed in from its colour
    // scheme.
    if (theme.extension)
        return *theme.extension;
    const AppColorScheme& s = theme.colorScheme;
    // Derived each time on purpose: a subtree theme may change under us.
    return {s.primary,           s.onPrimary, s.error, s.onError, s.primary, s.outlineVariant, s.onSurfaceVariant(),
            s.onSurfaceVariant()};
}

QColor lerpColor(const QColor& a, const QColor& b, double t) {
    // Each channel, alpha included, moves linearly: from 0.2 to 0.6 at t = 0.25 gives 0.3. t is
    // not clamped here.
    auto mix = [t](float x, float y) { return float(x + (y - x) * t); };
    return QColor::fromRgbF(mix(a.redF(), b.redF()), mix(a.greenF(), b.greenF()), mix(a.blueF(), b.blueF()),
                            mix(a.alphaF(), b.alphaF()));
}

AppColors AppColors::lerp(const std::optional<AppColors>& other, double t) const {
    if (!other)
        return *this;
    // The ends return the exact set without rounding, and keep a t outside 0 to 1 away from
    // lerpColor.
    if (t <= 0.0)
        return *this;
    if (t >= 1.0)
        return *other;
    return {lerpColor(primary, other->primary, t),     lerpColor(onPrimary, other->onPrimary, t),
            lerpColor(danger, other->danger, t),       lerpColor(onDanger, other->onDanger, t),
            lerpColor(accent, other->accent, t),       lerpColor(border, other->border, t),
            lerpColor(mutedText, other->mutedText, t), lerpColor(subtleText, other->subtleText, t)};
}

QString AppColors::toString() const {
    // Upper-casing comes before the "#" is replaced, so the "x" stays small: "#ff102030" becomes
    // "0xFF102030".
    auto hex = [](const QColor& c) { return c.name(QColor::HexArgb).toUpper().replace(QLatin1Char('#'), "0x"); };
    return QStringLiteral("AppColors(primary: %1, onPrimary: %2, danger: %3, onDanger: %4, accent: %5, border: %6, "
                          "mutedText: %7, subtleText: %8)")
        .arg(hex(primary), hex(onPrimary), hex(danger), hex(onDanger), hex(accent), hex(border), hex(mutedText),
             hex(subtleText));
}

} // namespace mz
