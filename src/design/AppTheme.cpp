/*
 * Turns the palette constants and a set of fixed sizes into the one AppTheme value, with colours
 * going through appThemeC() and fonts through style().
 */
#include "AppTheme.h"

#include "Palette.h"

namespace mz {

namespace {
// Keeps the alpha byte of the palette value, which the plain QColor(QRgb) constructor would
// ignore.
QColor appThemeC(QRgb rgba) {
    return QColor::fromRgba(rgba);
}

AppTextStyle style(QStringList families, int size, int weight, double lineHeight) {
    return {std::move(families), size, weight, lineHeight};
}
} // namespace

QStringList appFontFamilies() {
    return {QStringLiteral("NotoSansSC"), QStringLiteral("Roboto"), QStringLiteral("sans-serif")};
}

AppTheme buildAppTheme() {
    using namespace palette;
    AppTheme t;
    AppColorScheme& s = t.colorScheme;
    s.dark = true;
    s.primary = appThemeC(gold);
    s.onPrimary = appThemeC(ink);
    s.secondary = appThemeC(goldLight);
    s.onSecondary = appThemeC(ink);
    s.error = appThemeC(danger);
    s.onError = appThemeC(text);
    s.surface = appThemeC(surface);
    s.onSurface = appThemeC(text);
    s.surfaceContainerHighest = appThemeC(raisedSurface);
    // tertiary, onSurfaceVariantRole and surfaceContainerLowRole stay unset here, so their
    // accessors give secondary, onSurface and surface.
    s.outline = appThemeC(outline);
    s.outlineVariant = appThemeC(border);

    t.scaffoldBackground = appThemeC(ink);
    const QStringList families = appFontFamilies();
    // Filled by position, in the order AppTextTheme declares its fields: reordering that struct
    // would silently swap styles of the same type.
    t.textTheme = {style(families, 24, 600, 1.3), style(families, 18, 600, 1.3), style(families, 14, 400, 1.5),
                   style(families, 12, 400, 1.5), style(families, 14, 600, 1.3)};
    // Buttons and dialogs name this single family, without the fallbacks that the text theme
    // carries.
    const QStringList app{QStringLiteral("NotoSansSC")};
    t.buttonLabel = style(app, 12, 700, 1.0);
    t.buttonRadius = 5;

    AppInputTheme& in = t.input;
    in.fill = appThemeC(inputFill);
    in.focusColor = appThemeC(inputFocus);
    in.paddingHorizontal = 12;
    in.paddingVertical = 10;
    in.radius = 6;
    in.hintColor = appThemeC(textMuted);
    in.errorColor = appThemeC(danger);
    in.iconColor = appThemeC(textMuted);
    // Borders are 1.0 wide at rest and when disabled, 1.5 when focused or in error.
    in.enabledBorder = {appThemeC(border), 1.0};
    in.focusedBorder = {appThemeC(goldLight), 1.5};
    in.errorBorder = {appThemeC(danger), 1.5};
    in.disabledBorder = {withOpacity(border, 0.55), 1.0};

    t.cardColor = appThemeC(surface);
    t.cardRadius = 10;
    t.dialogBackground = appThemeC(surface);
    t.dialogRadius = 10;
    t.dialogTitle = style(app, 20, 700, 1.0);
    t.dialogContent = style(app, 14, 400, 1.0);
    t.extension = AppColors::app();
    return t;
}

} // namespace mz
