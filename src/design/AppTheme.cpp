#include "AppTheme.h"

#include "Palette.h"

namespace mz {

namespace {
QColor c(QRgb rgba) {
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
    s.primary = c(gold);
    s.onPrimary = c(ink);
    s.secondary = c(goldLight);
    s.onSecondary = c(ink);
    s.error = c(danger);
    s.onError = c(text);
    s.surface = c(surface);
    s.onSurface = c(text);
    s.surfaceContainerHighest = c(raisedSurface);
    s.outline = c(outline);
    s.outlineVariant = c(border);

    t.scaffoldBackground = c(ink);
    const QStringList families = appFontFamilies();
    t.textTheme = {style(families, 24, 600, 1.3), style(families, 18, 600, 1.3), style(families, 14, 400, 1.5),
                   style(families, 12, 400, 1.5), style(families, 14, 600, 1.3)};
    const QStringList app{QStringLiteral("NotoSansSC")};
    t.buttonLabel = style(app, 12, 700, 1.0);
    t.buttonRadius = 5;

    AppInputTheme& in = t.input;
    in.fill = c(inputFill);
    in.focusColor = c(inputFocus);
    in.paddingHorizontal = 12;
    in.paddingVertical = 10;
    in.radius = 6;
    in.hintColor = c(textMuted);
    in.errorColor = c(danger);
    in.iconColor = c(textMuted);
    in.enabledBorder = {c(border), 1.0};
    in.focusedBorder = {c(goldLight), 1.5};
    in.errorBorder = {c(danger), 1.5};
    in.disabledBorder = {withOpacity(border, 0.55), 1.0};

    t.cardColor = c(surface);
    t.cardRadius = 10;
    t.dialogBackground = c(surface);
    t.dialogRadius = 10;
    t.dialogTitle = style(app, 20, 700, 1.0);
    t.dialogContent = style(app, 14, 400, 1.0);
    t.extension = AppColors::app();
    return t;
}

} // namespace mz
