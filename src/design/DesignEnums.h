/*
 * Declares the enumerations of the design system and their conversions to and from text. toString
 * and the parseEnum specialisations are defined elsewhere from name tables, while the small
 * templates here build on them: memberName shortens toString's result and parseEnumOr adds a
 * fallback to parseEnum.
 */
#pragma once

#include <QString>

#include <optional>

// The design system's enumerations. QML passes them as their member names ("primary", "compact", ...):
// parse<Enum>() reads such a name, toString() prints "Type.member".
namespace mz {

// The values run from 0 in declaration order and serve as indexes into the name tables, so adding
// or moving an enumerator means changing its table in the same way.
enum class AppButtonVariant { primary, secondary, outline, danger, text };
enum class AppButtonSize { small, medium, large };
enum class AppIconButtonVariant { standard, compact };
// Similar tones have different values in the other enumerations: success is 0 here but 2 in
// AppBadgeTone and 1 in AppInlineNoticeTone. Convert by name, never by cast.
enum class AppFeedbackTone { success, info, warning, error };
enum class AppInputSize { small, medium, large };
enum class AppInputVariant { standard, embedded };
enum class AppSearchFieldAppearance { standard, hero };
enum class AppBadgeTone { neutral, info, success, warning, danger };
enum class AppBadgeSize { small, medium };
enum class AppInlineNoticeTone { info, success, warning, danger };
enum class AppInlineNoticeSize { regular, compact };
enum class AppImageUseCase { thumbnail, preview, original };
// Which frame an AppDialog takes for the space it has.
enum class AppDialogForm { fullScreen, desktop, alert, tactile };

QString toString(AppButtonVariant v);
QString toString(AppButtonSize v);
QString toString(AppIconButtonVariant v);
QString toString(AppFeedbackTone v);
QString toString(AppInputSize v);
QString toString(AppInputVariant v);
QString toString(AppSearchFieldAppearance v);
QString toString(AppBadgeTone v);
QString toString(AppBadgeSize v);
QString toString(AppInlineNoticeTone v);
QString toString(AppInlineNoticeSize v);
QString toString(AppImageUseCase v);
QString toString(AppDialogForm v);

// The member name alone ("primary").
template <class E> QString memberName(E value) {
    // "AppButtonVariant.primary" has its dot at 16, so the text from 17 on is returned. An
    // out-of-range value gives "unknown", which parseEnum does not accept.
    const QString full = toString(value);
    return full.mid(full.indexOf(QLatin1Char('.')) + 1);
}

// The general template has no body, so using it with an enumeration that has no specialisation
// fails at link time. The specialisations are declared here so that callers do not instantiate the
// general one.
template <class E> std::optional<E> parseEnum(const QString& name);
template <> std::optional<AppButtonVariant> parseEnum<AppButtonVariant>(const QString& name);
template <> std::optional<AppButtonSize> parseEnum<AppButtonSize>(const QString& name);
template <> std::optional<AppIconButtonVariant> parseEnum<AppIconButtonVariant>(const QString& name);
template <> std::optional<AppFeedbackTone> parseEnum<AppFeedbackTone>(const QString& name);
template <> std::optional<AppInputSize> parseEnum<AppInputSize>(const QString& name);
template <> std::optional<AppInputVariant> parseEnum<AppInputVariant>(const QString& name);
template <> std::optional<AppSearchFieldAppearance> parseEnum<AppSearchFieldAppearance>(const QString& name);
template <> std::optional<AppBadgeTone> parseEnum<AppBadgeTone>(const QString& name);
template <> std::optional<AppBadgeSize> parseEnum<AppBadgeSize>(const QString& name);
template <> std::optional<AppInlineNoticeTone> parseEnum<AppInlineNoticeTone>(const QString& name);
template <> std::optional<AppInlineNoticeSize> parseEnum<AppInlineNoticeSize>(const QString& name);
template <> std::optional<AppImageUseCase> parseEnum<AppImageUseCase>(const QString& name);
template <> std::optional<AppDialogForm> parseEnum<AppDialogForm>(const QString& name);

// `name` as a member of E, or `fallback` when it names none.
template <class E> E parseEnumOr(const QString& name, E fallback) {
    return parseEnum<E>(name).value_or(fallback);
}

} // namespace mz
