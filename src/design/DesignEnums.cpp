/*
 * Converts the design enumerations to and from text through one constant name table per type. An
 * enumerator's value is its index in the table: print looks the name up by index and parse
 * searches for the name and casts the index back. The macro near the end ties each table to its
 * toString overload and parseEnum specialisation, which the header declares.
 */
#include "DesignEnums.h"

#include <array>
#include <utility>

namespace mz {

namespace {

// E appears in no field; it binds the table to its enumeration, so passing a value of another type
// to print does not compile.
template <class E, size_t N> struct Names {
    const char* type;
    std::array<const char*, N> members;
};

// Names must stand in the order of the enumerators in the header. The compiler does not check
// this: a swapped pair would print and parse as each other, and a list shorter than N leaves null
// entries.
constexpr Names<AppButtonVariant, 5> buttonVariant{"AppButtonVariant",
                                                   {"primary", "secondary", "outline", "danger", "text"}};
constexpr Names<AppButtonSize, 3> buttonSize{"AppButtonSize", {"small", "medium", "large"}};
constexpr Names<AppIconButtonVariant, 2> iconButtonVariant{"AppIconButtonVariant", {"standard", "compact"}};
constexpr Names<AppFeedbackTone, 4> feedbackTone{"AppFeedbackTone", {"success", "info", "warning", "error"}};
constexpr Names<AppInputSize, 3> inputSize{"AppInputSize", {"small", "medium", "large"}};
constexpr Names<AppInputVariant, 2> inputVariant{"AppInputVariant", {"standard", "embedded"}};
constexpr Names<AppSearchFieldAppearance, 2> searchAppearance{"AppSearchFieldAppearance", {"standard", "hero"}};
constexpr Names<AppBadgeTone, 5> badgeTone{"AppBadgeTone", {"neutral", "info", "success", "warning", "danger"}};
constexpr Names<AppBadgeSize, 2> badgeSize{"AppBadgeSize", {"small", "medium"}};
constexpr Names<AppInlineNoticeTone, 4> noticeTone{"AppInlineNoticeTone", {"info", "success", "warning", "danger"}};
constexpr Names<AppInlineNoticeSize, 2> noticeSize{"AppInlineNoticeSize", {"regular", "compact"}};
constexpr Names<AppImageUseCase, 3> imageUseCase{"AppImageUseCase", {"thumbnail", "preview", "original"}};
constexpr Names<AppDialogForm, 4> dialogForm{"AppDialogForm", {"fullScreen", "desktop", "alert", "tactile"}};

template <class E, size_t N> QString print(const Names<E, N>& names, E value) {
    // A negative value wraps to a huge size_t, so the single bound check below catches values
    // outside the range on both sides.
    const auto index = static_cast<size_t>(value);
    if (index >= N)
        return QString::fromLatin1(names.type) + QStringLiteral(".unknown");
    return QString::fromLatin1(names.type) + QLatin1Char('.') + QString::fromLatin1(names.members[index]);
}

template <class E, size_t N> std::optional<E> parse(const Names<E, N>& names, const QString& name) {
    for (size_t i = 0; i < N; ++i) {
        // The match is exact and case-sensitive: "primary" parses, while "Primary" and
        // "AppButtonVariant.primary" do not.
        if (name == QLatin1String(names.members[i]))
            return static_cast<E>(i);
    }
    return std::nullopt;
}

} // namespace

// A new enumeration needs its declarations in the header, a name table above and a line in the
// list below.
#define MZ_DESIGN_ENUM(Type, table)                                                                                    \
    QString toString(Type v) {                                                                                         \
        return print(table, v);                                                                                        \
    }                                                                                                                  \
    template <> std::optional<Type> parseEnum<Type>(const QString& name) {                                             \
        return parse(table, name);                                                                                     \
    }

MZ_DESIGN_ENUM(AppButtonVariant, buttonVariant)
MZ_DESIGN_ENUM(AppButtonSize, buttonSize)
MZ_DESIGN_ENUM(AppIconButtonVariant, iconButtonVariant)
MZ_DESIGN_ENUM(AppFeedbackTone, feedbackTone)
MZ_DESIGN_ENUM(AppInputSize, inputSize)
MZ_DESIGN_ENUM(AppInputVariant, inputVariant)
MZ_DESIGN_ENUM(AppSearchFieldAppearance, searchAppearance)
MZ_DESIGN_ENUM(AppBadgeTone, badgeTone)
MZ_DESIGN_ENUM(AppBadgeSize, badgeSize)
MZ_DESIGN_ENUM(AppInlineNoticeTone, noticeTone)
MZ_DESIGN_ENUM(AppInlineNoticeSize, noticeSize)
MZ_DESIGN_ENUM(AppImageUseCase, imageUseCase)
MZ_DESIGN_ENUM(AppDialogForm, dialogForm)

#undef MZ_DESIGN_ENUM

} // namespace mz
