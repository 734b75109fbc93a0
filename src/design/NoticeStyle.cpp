/*
 * Turns badge and notice tones and sizes into colours, icon names and measures. The free functions
 * do the choosing on enums; the NoticeStyle methods parse QML's strings, call them and pack the
 * results into maps. Badge colours draw on both the theme's scheme and the palette, notice colours
 * on the palette alone.
 */
#include "NoticeStyle.h"

#include "AppTheme.h"
#include "Palette.h"

namespace mz {

using namespace palette;

AppBadgeColors appBadgeColors(AppBadgeTone tone) {
    // Built on the first call and reused for the life of the process, so badge colours stay fixed
    // after that.
    static const AppColorScheme scheme = buildAppTheme().colorScheme;
    // Neutral is handled apart because it uses a ready surface colour instead of a tint, and its
    // label takes the tone colour.
    if (tone == AppBadgeTone::neutral) {
        const QColor toneColor = scheme.onSurfaceVariant();
        return {toneColor, scheme.surfaceContainerHighest, toneColor};
    }
    QColor toneColor;
    switch (tone) {
    case AppBadgeTone::info:
        toneColor = scheme.primary;
        break;
    case AppBadgeTone::success:
        toneColor = QColor::fromRgba(badgeSuccess);
        break;
    case AppBadgeTone::warning:
        toneColor = QColor::fromRgba(statusWarning);
        break;
    default:
        toneColor = scheme.error;
        break;
    }
    // The tint is flattened to an opaque colour: each channel is a fifth of the tone plus four
    // fifths of the surface. The warning tone's green of 152 thus contributes about 30.
    return {toneColor, blendOver(withOpacity(toneColor, 0.20), scheme.surface), QColor::fromRgba(text)};
}

AppBadgeMetrics appBadgeMetrics(AppBadgeSize size) {
    // The values follow the struct's field order: minimum height, horizontal padding, label size.
    // The radius is half the height, so 11 for small and 14 otherwise.
    return size == AppBadgeSize::small ? AppBadgeMetrics{22, 8, 10} : AppBadgeMetrics{28, 10, 12};
}

QColor appNoticeColor(AppInlineNoticeTone tone) {
    switch (tone) {
    case AppInlineNoticeTone::info:
        return QColor::fromRgba(statusInfo);
    case AppInlineNoticeTone::success:
        return QColor::fromRgba(statusSuccess);
    case AppInlineNoticeTone::warning:
        return QColor::fromRgba(statusWarning);
    case AppInlineNoticeTone::danger:
        return QColor::fromRgba(statusError);
    }
    // Reached only by a value outside the four named tones, which then looks like info;
    // appNoticeIcon() gives such a value an empty name instead.
    return QColor::fromRgba(statusInfo);
}

QString appNoticeIcon(AppInlineNoticeTone tone) {
    switch (tone) {
    case AppInlineNoticeTone::info:
        return QStringLiteral("info_outline");
    case AppInlineNoticeTone::success:
        return QStringLiteral("check_circle_outline");
    case AppInlineNoticeTone::warning:
        return QStringLiteral("warning_rounded");
    case AppInlineNoticeTone::danger:
        return QStringLiteral("error_outline");
    }
    return {};
}

AppNoticeMetrics appNoticeMetrics(AppInlineNoticeSize size) {
    // In field order: horizontal padding, vertical padding, icon size, gap, message size. Any size
    // but regular gets the tighter second set.
    return size == AppInlineNoticeSize::regular ? AppNoticeMetrics{12, 10, 20, 10, 13}
                                                : AppNoticeMetrics{8, 4, 18, 8, 12};
}

bool appNoticeShowsAction(const QString& actionLabel, bool hasAction) {
    return hasAction && !actionLabel.trimmed().isEmpty();
}

QVariantMap NoticeStyle::badge(const QString& tone, const QString& size) const {
    const AppBadgeColors c = appBadgeColors(parseEnumOr(tone, AppBadgeTone::neutral));
    const AppBadgeMetrics m = appBadgeMetrics(parseEnumOr(size, AppBadgeSize::small));
    // QML looks these values up by key, so renaming a key here must be matched in the views that
    // read it.
    return {{QStringLiteral("tone"), c.tone},
            {QStringLiteral("background"), c.background},
            {QStringLiteral("label"), c.label},
            {QStringLiteral("minHeight"), m.minHeight},
            {QStringLiteral("paddingHorizontal"), m.paddingHorizontal},
            {QStringLiteral("labelSize"), m.labelSize},
            {QStringLiteral("radius"), m.radius()}};
}

QVariantMap NoticeStyle::notice(const QString& tone, const QString& size) const {
    const AppInlineNoticeTone t = parseEnumOr(tone, AppInlineNoticeTone::info);
    const AppNoticeMetrics m = appNoticeMetrics(parseEnumOr(size, AppInlineNoticeSize::regular));
    return {{QStringLiteral("color"), appNoticeColor(t)},
            {QStringLiteral("icon"), appNoticeIcon(t)},
            {QStringLiteral("paddingHorizontal"), m.paddingHorizontal},
            {QStringLiteral("paddingVertical"), m.paddingVertical},
            {QStringLiteral("iconSize"), m.iconSize},
            {QStringLiteral("gap"), m.gap},
            {QStringLiteral("messageSize"), m.messageSize}};
}

} // namespace mz
