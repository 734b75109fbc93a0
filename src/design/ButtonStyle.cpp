/*
 * Turns a button's size, variant and interaction state into plain numbers and colours, and hands
 * the same results to QML as maps. The free functions hold the rules and depend only on their
 * arguments; the ButtonStyle methods parse the names QML passes, call the matching function and
 * pack the result under fixed keys. Metrics and colours each have two rule sets: the `desktop`
 * branch returns early, so the code after it serves the other layout alone.
 */
#include "ButtonStyle.h"

#include "Palette.h"

namespace mz {

using namespace palette;

namespace {
// fromRgba keeps the alpha byte. QColor's own constructor from a QRgb drops it, which would turn
// the transparent colour opaque.
QColor buttonStyleC(QRgb rgba) {
    return QColor::fromRgba(rgba);
}
QColor none() {
    return buttonStyleC(transparent);
}
} // namespace

AppButtonMetrics appButtonMetrics(AppButtonSize size, bool desktop) {
    AppButtonMetrics m;
    if (desktop) {
        // Desktop sizes differ field by field: medium shares its padding with large (12) but its
        // label size with small (13).
        m.paddingHorizontal = size == AppButtonSize::small ? 8 : 12;
        m.paddingVertical = 4;
        m.labelSize = size == AppButtonSize::large ? 16 : 13;
        m.labelWeight = 600;
        m.iconSize = size == AppButtonSize::small ? 14 : size == AppButtonSize::medium ? 15 : 16;
        m.minHeight = size == AppButtonSize::large ? 36 : size == AppButtonSize::medium ? 30 : 26;
        m.radius = 4;
        return m;
    }
    // Each list fills the struct by position: minHeight, paddingHorizontal, paddingVertical,
    // labelSize, labelWeight, iconSize, radius. Reordering the fields in AppButtonMetrics would
    // silently shift these values.
    switch (size) {
    case AppButtonSize::small:
        // The small size pads wider than medium on purpose.
        m = {28, 19, 8, 12, 700, 15, 5};
        break;
    case AppButtonSize::medium:
        m = {32, 12, 8, 12, 700, 15, 5};
        break;
    case AppButtonSize::large:
        m = {40, 18, 8, 13, 700, 16, 5};
        break;
    }
    return m;
}

AppButtonColors appButtonColors(AppButtonVariant variant, AppButtonState state, bool desktop) {
    const QColor disabledLabel = withOpacity(textMuted, 0.62);
    // By position: background, label, outline, overlay. A variant sets only what differs, so a
    // part it leaves alone stays transparent.
    AppButtonColors out{none(), buttonStyleC(text), none(), none()};
    if (desktop) {
        // Used by secondary and outline only. It replaces their raised surface instead of lying
        // over it, and a press is fainter (0.03) than a hover (0.06).
        const QColor hoverTint = state.pressed ? withOpacity(white, 0.03) : withOpacity(white, 0.06);
        switch (variant) {
        case AppButtonVariant::primary:
            // Disabled is tested first, then pressed, then hovered. A button under the cursor is
            // usually both hovered and pressed, so the other order would hide the press.
            out.background = !state.enabled  ? buttonStyleC(border)
                             : state.pressed ? buttonStyleC(goldPressed)
                             : state.hovered ? buttonStyleC(goldHover)
                                             : buttonStyleC(gold);
            out.label = state.enabled ? buttonStyleC(ink) : disabledLabel;
            break;
        case AppButtonVariant::danger:
            out.background = buttonStyleC(statusError);
            out.label = buttonStyleC(white);
            break;
        case AppButtonVariant::secondary:
        case AppButtonVariant::outline:
            out.background =
                state.enabled && (state.pressed || state.hovered) ? hoverTint : buttonStyleC(raisedSurface);
            out.outline = buttonStyleC(border);
            out.label = state.enabled ? buttonStyleC(text) : disabledLabel;
            break;
        case AppButtonVariant::text:
            out.label = !state.enabled  ? disabledLabel
                        : state.pressed ? buttonStyleC(goldPressed)
                        : state.hovered ? buttonStyleC(goldHover)
                                        : buttonStyleC(gold);
            break;
        }
        // Returns before the shared overlay step below, so desktop buttons show their state
        // through background and label and keep a transparent overlay.
        return out;
    }

    switch (variant) {
    case AppButtonVariant::primary:
        out.background = !state.enabled  ? buttonStyleC(border)
                         : state.pressed ? buttonStyleC(goldPressed)
                         : state.hovered ? buttonStyleC(goldHover)
                                         : buttonStyleC(gold);
        out.label = buttonStyleC(ink);
        break;
    case AppButtonVariant::danger:
        out.background = state.enabled ? buttonStyleC(danger) : buttonStyleC(border);
        out.label = buttonStyleC(text);
        break;
    case AppButtonVariant::secondary:
        out.label = buttonStyleC(textMuted);
        out.outline = state.enabled ? buttonStyleC(border) : withOpacity(white, 0.38);
        break;
    case AppButtonVariant::outline:
        out.label = buttonStyleC(gold);
        out.outline = state.enabled ? buttonStyleC(gold) : withOpacity(white, 0.38);
        break;
    case AppButtonVariant::text:
        out.label = buttonStyleC(gold);
        break;
    }
    // Runs after the switch so that one disabled label colour replaces whatever the variant chose.
    // Pressed and hovered add an overlay on top of the variant's colours: a hovered primary gets
    // both goldHover and the 0.06 tint.
    if (!state.enabled) {
        out.label = disabledLabel;
    } else if (state.pressed) {
        out.overlay = withOpacity(ink, 0.12);
    } else if (state.hovered) {
        out.overlay = withOpacity(text, 0.06);
    }
    return out;
}

bool appButtonEnabled(bool hasAction, bool loading) {
    return hasAction && !loading;
}

double appButtonNudge(bool hovered, bool enabled, bool desktop) {
    // On a 200 px wide button 0.035 comes to 7 px.
    return !desktop && hovered && enabled ? 0.035 : 0.0;
}

double appPressableScale(bool pressed, bool hovered, bool enabled) {
    // A disabled item keeps its full size whatever the pointer does. Otherwise a press wins over a
    // hover: 200 px is drawn as 197 when pressed and 201.2 when hovered.
    if (!enabled)
        return 1.0;
    if (pressed)
        return 0.985;
    if (hovered)
        return 1.006;
    return 1.0;
}

int appIconButtonSide(std::optional<AppIconButtonVariant> variant, std::optional<double> size) {
    // An explicit size beats the variant and is cut to whole pixels, so 28.9 gives 28.
    if (size)
        return int(*size);
    if (variant)
        return *variant == AppIconButtonVariant::compact ? 28 : 40;
    return 40;
}

QVariantMap ButtonStyle::metrics(const QString& size, bool desktop) const {
    // An unknown size name falls back to medium without any error.
    const AppButtonMetrics m = appButtonMetrics(parseEnumOr(size, AppButtonSize::medium), desktop);
    return {{QStringLiteral("minHeight"), m.minHeight},
            {QStringLiteral("paddingHorizontal"), m.paddingHorizontal},
            {QStringLiteral("paddingVertical"), m.paddingVertical},
            {QStringLiteral("labelSize"), m.labelSize},
            {QStringLiteral("labelWeight"), m.labelWeight},
            {QStringLiteral("iconSize"), m.iconSize},
            {QStringLiteral("radius"), m.radius}};
}

QVariantMap ButtonStyle::colors(const QString& variant, bool enabled, bool pressed, bool hovered, bool desktop) const {
    const AppButtonColors colors =
        appButtonColors(parseEnumOr(variant, AppButtonVariant::primary), {enabled, pressed, hovered}, desktop);
    return {{QStringLiteral("background"), colors.background},
            {QStringLiteral("label"), colors.label},
            {QStringLiteral("outline"), colors.outline},
            {QStringLiteral("overlay"), colors.overlay}};
}

int ButtonStyle::iconButtonSide(const QString& variant, double size) const {
    // An unknown variant name becomes nullopt and ends as the 40 px default, the same as standard.
    // A NaN size fails the `> 0` test and counts as none.
    return appIconButtonSide(parseEnum<AppIconButtonVariant>(variant),
                             size > 0 ? std::optional<double>(size) : std::nullopt);
}

} // namespace mz
