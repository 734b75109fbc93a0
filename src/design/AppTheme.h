#pragma once

#include "AppColors.h"

#include <QColor>
#include <QStringList>

#include <optional>

namespace mz {

// The colour scheme of a theme. Roles left unset fall back as the toolkit's rules say.
struct AppColorScheme {
    bool dark = true;
    QColor primary;
    QColor onPrimary;
    QColor secondary;
    QColor onSecondary;
    QColor error;
    QColor onError;
    QColor surface;
    QColor onSurface;
    QColor surfaceContainerHighest;
    QColor outline;
    QColor outlineVariant;
    std::optional<QColor> tertiary;
    std::optional<QColor> onSurfaceVariantRole;
    std::optional<QColor> surfaceContainerLowRole;
    QColor shadow = QColor::fromRgba(0xFF000000);

    QColor tertiaryOrSecondary() const { return tertiary.value_or(secondary); }
    QColor onSurfaceVariant() const { return onSurfaceVariantRole.value_or(onSurface); }
    QColor surfaceContainerLow() const { return surfaceContainerLowRole.value_or(surface); }

    bool operator==(const AppColorScheme&) const = default;
};

struct AppTextStyle {
    QStringList families;
    int size = 14;
    int weight = 400;
    double lineHeight = 1.0;
    bool operator==(const AppTextStyle&) const = default;
};

struct AppTextTheme {
    AppTextStyle headlineLarge;
    AppTextStyle headlineMedium;
    AppTextStyle bodyLarge;
    AppTextStyle bodyMedium;
    AppTextStyle labelLarge;
    bool operator==(const AppTextTheme&) const = default;
};

struct AppInputBorder {
    QColor color;
    double width = 1.0;
    bool operator==(const AppInputBorder&) const = default;
};

// The parts of the component themes that the design system's own components read.
struct AppInputTheme {
    QColor fill;
    QColor focusColor;
    int paddingHorizontal = 12;
    int paddingVertical = 10;
    int radius = 6;
    QColor hintColor;
    QColor errorColor;
    QColor iconColor;
    AppInputBorder enabledBorder;
    AppInputBorder focusedBorder;
    AppInputBorder errorBorder;
    AppInputBorder disabledBorder;
    bool operator==(const AppInputTheme&) const = default;
};

struct AppTheme {
    AppColorScheme colorScheme;
    QColor scaffoldBackground;
    AppTextTheme textTheme;
    AppTextStyle buttonLabel;
    int buttonRadius = 5;
    AppInputTheme input;
    QColor cardColor;
    int cardRadius = 10;
    QColor dialogBackground;
    int dialogRadius = 10;
    AppTextStyle dialogTitle;
    AppTextStyle dialogContent;
    std::optional<AppColors> extension;

    bool operator==(const AppTheme&) const = default;
};

// The app's one theme (dark); equal on every call. The app root installs it for both light and dark mode.
AppTheme buildAppTheme();

// Font families of the text theme: the app family, then its fallbacks.
QStringList appFontFamilies();

} // namespace mz
