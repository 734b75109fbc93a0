/*
 * Works out how a text field looks from its size, variant and state, along with small rules for
 * its text: length limit, counter and line mode. appInputDecoration starts with values chosen by
 * size, then goes through desktop, embedded and themed styling; the first two return early.
 * InputStyle parses QML's names and returns the result as a map.
 */
#include "InputStyle.h"

#include "AppTheme.h"
#include "Palette.h"

namespace mz {

using namespace palette;

AppInputDecoration appInputDecoration(AppInputSize size, AppInputVariant variant, AppInputState state, bool desktop,
                                      bool hero) {
    // Built on the first call and kept for the life of the program, so the border reference taken
    // further down stays valid.
    static const AppTheme theme = buildAppTheme();
    AppInputDecoration d;
    switch (size) {
    case AppInputSize::small:
        d.paddingHorizontal = 10, d.paddingVertical = 7, d.textSize = 13;
        break;
    case AppInputSize::medium:
        d.paddingHorizontal = 12, d.paddingVertical = 10, d.textSize = 14;
        break;
    case AppInputSize::large:
        d.paddingHorizontal = 14, d.paddingVertical = 13, d.textSize = 16;
        break;
    }
    d.textColor = !state.enabled || state.readOnly ? QColor::fromRgba(textMuted) : QColor::fromRgba(text);
    d.hintColor = theme.input.hintColor;

    if (desktop) {
        // Replaces the padding chosen by size, so on desktop the size affects only textSize.
        // Variant and hero play no part in this branch.
        d.paddingHorizontal = 10;
        d.paddingVertical = 6;
        d.radius = 4;
        d.filled = true;
        d.fill = state.focused ? QColor::fromRgba(ink) : QColor::fromRgba(inputFill);
        d.borderColor = state.enabled ? QColor::fromRgba(border) : withOpacity(border, 0.55);
        d.borderWidth = 1;
        return d;
    }

    // Tested before the hero styling, so an embedded field ignores `hero`.
    if (variant == AppInputVariant::embedded) {
        d.paddingHorizontal = 0;
        d.paddingVertical = 0;
        d.radius = 0;
        d.filled = false;
        d.fill = QColor::fromRgba(transparent);
        d.borderColor = QColor::fromRgba(transparent);
        d.borderWidth = 0;
        d.hintColor = QColor::fromRgba(textSubtle);
        return d;
    }

    d.radius = theme.input.radius;
    d.filled = true;
    // Read-only is tested before focus: a focused read-only field keeps its muted fill.
    d.fill = state.readOnly  ? theme.colorScheme.surfaceContainerLow()
             : state.focused ? theme.input.focusColor
                             : theme.input.fill;
    // Disabled wins; an error keeps its border with or without focus.
    const AppInputBorder& b = !state.enabled   ? theme.input.disabledBorder
                              : state.hasError ? theme.input.errorBorder
                              : state.focused  ? theme.input.focusedBorder
                                               : theme.input.enabledBorder;
    d.borderColor = b.color;
    d.borderWidth = b.width;
    // Runs last because it overwrites theme values; padding, text size and text colour stay as set
    // above.
    if (hero) {
        // The search field on dark banners: a translucent pill.
        d.radius = 30;
        d.fill = withOpacity(surface, 0.42);
        d.hintColor = withOpacity(white, 0.86);
        d.borderColor = state.focused ? QColor::fromRgba(goldLight) : withOpacity(white, 0.16);
        d.borderWidth = 1;
    }
    return d;
}

bool appInputShowsGlow(bool focused, double windowWidth) {
    return focused && windowWidth >= 900;
}

QString appInputClamp(const QString& text, int maxLength) {
    // A limit of zero or less means no limit. Lengths count UTF-16 units, not visible characters.
    if (maxLength <= 0 || text.size() <= maxLength)
        return text;
    qsizetype cut = maxLength;
    // Cutting between the halves of a surrogate pair would leave a broken character. For "ab" plus
    // an emoji (4 units) and a limit of 3, the cut moves back to 2 and gives "ab".
    if (cut > 0 && text.at(cut - 1).isHighSurrogate())
        --cut;
    return text.left(cut);
}

QVariantMap InputStyle::decoration(const QString& size, const QString& variant, bool enabled, bool readOnly,
                                   bool focused, bool hasError, bool desktop, bool hero) const {
    const AppInputDecoration d =
        appInputDecoration(parseEnumOr(size, AppInputSize::medium), parseEnumOr(variant, AppInputVariant::standard),
                           {enabled, readOnly, focused, hasError}, desktop, hero);
    return {{QStringLiteral("paddingHorizontal"), d.paddingHorizontal},
            {QStringLiteral("paddingVertical"), d.paddingVertical},
            {QStringLiteral("textSize"), d.textSize},
            {QStringLiteral("radius"), d.radius},
            {QStringLiteral("filled"), d.filled},
            {QStringLiteral("fill"), d.fill},
            {QStringLiteral("borderColor"), d.borderColor},
            {QStringLiteral("borderWidth"), d.borderWidth},
            {QStringLiteral("textColor"), d.textColor},
            {QStringLiteral("hintColor"), d.hintColor}};
}

QString InputStyle::counter(int length, int maxLength, const QVariant& counterText) const {
    // A supplied text replaces the counter, even without a maximum. QML's undefined arrives as an
    // invalid variant and null as a null one; both count as not supplied.
    if (counterText.isValid() && !counterText.isNull())
        return counterText.toString();
    if (maxLength <= 0)
        return {};
    return QStringLiteral("%1/%2").arg(length).arg(maxLength);
}

bool InputStyle::isMultiline(int minLines, int maxLines, bool expands) const {
    if (expands)
        return true;
    // Single-line only when maxLines is exactly 1 and minLines does not ask for more: (1, 1) is
    // single, (3, 1) and (1, 0) are multiline.
    return !(maxLines == 1 && minLines <= 1);
}

} // namespace mz
