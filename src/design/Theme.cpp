/*
 * Serves colours, text styles, fonts and motion values to QML from one process-wide object.
 * Colours come either straight from palette constants or from an AppTheme that is built once and
 * then shared. Constructing the object also installs the font substitution and the default locale,
 * so both are in place once instance() has returned. The properties are declared CONSTANT, so
 * bindings do not follow a value that changes at run time.
 */
#include "Theme.h"

#include "AppTheme.h"
#include "Palette.h"
#include "WorkbenchDesktopTheme.h"

#include <QFont>
#include <QFontDatabase>
#include <QJSEngine>
#include <QLocale>
#include <QQmlEngine>

namespace mz {

namespace {
// fromRgba keeps the alpha byte; the plain QColor(QRgb) constructor would make the colour opaque.
QColor themeC(QRgb rgba) {
    return QColor::fromRgba(rgba);
}
const AppTheme& theme() {
    // Built on the first call and kept for the process, so references and pointers into it, as in
    // textStyle(), stay valid.
    static const AppTheme t = buildAppTheme();
    return t;
}
} // namespace

// Reads the font database, so a QGuiApplication must exist before the first instance() or create()
// call.
Theme::Theme(QObject* parent) : QObject(parent), m_fontFamily(installAppFonts()) {
    installAppLocale();
}

Theme* Theme::create(QQmlEngine*, QJSEngine*) {
    Theme* theme = &instance();
    // Every engine receives this same pointer. Without C++ ownership, an engine being destroyed
    // would delete the object that other engines and instance() still use.
    QJSEngine::setObjectOwnership(theme, QJSEngine::CppOwnership);
    return theme;
}

Theme& Theme::instance() {
    static Theme* theme = new Theme; // lives for the process; engines only borrow it
    return *theme;
}

QString Theme::installAppFonts() {
    // The lambda runs once, so repeated calls do not insert the substitutions again.
    static const QString family = [] {
        // The family the design names is not what fontconfig calls the installed Noto CJK font.
        const QStringList candidates{QStringLiteral("Noto Sans CJK SC"), QStringLiteral("Noto Sans SC"),
                                     QStringLiteral("Roboto")};
        const QStringList installed = QFontDatabase::families();
        QStringList substitutes;
        // Candidate order is preference order. With only Roboto installed, the list becomes
        // Roboto, sans-serif and the answer is Roboto.
        for (const QString& candidate : candidates) {
            if (installed.contains(candidate))
                substitutes << candidate;
        }
        // The generic family also keeps the list from being empty, which first() relies on.
        substitutes << QStringLiteral("sans-serif");
        QFont::insertSubstitutions(QStringLiteral("NotoSansSC"), substitutes);
        return substitutes.first();
    }();
    return family;
}

void Theme::installAppLocale() {
    // The static exists only to run the initialiser once; a default locale set later by other code
    // is not overwritten by another call.
    static const bool installed = [] {
        QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::SimplifiedChineseScript, QLocale::China));
        return true;
    }();
    Q_UNUSED(installed);
}

QColor Theme::ink() const {
    return themeC(palette::ink);
}
QColor Theme::surface() const {
    return themeC(palette::surface);
}
QColor Theme::inputFill() const {
    return themeC(palette::inputFill);
}
QColor Theme::inputFocus() const {
    return themeC(palette::inputFocus);
}
QColor Theme::raisedSurface() const {
    return themeC(palette::raisedSurface);
}
QColor Theme::border() const {
    return themeC(palette::border);
}
QColor Theme::outline() const {
    return themeC(palette::outline);
}
QColor Theme::gold() const {
    return themeC(palette::gold);
}
QColor Theme::goldHover() const {
    return themeC(palette::goldHover);
}
QColor Theme::goldPressed() const {
    return themeC(palette::goldPressed);
}
QColor Theme::goldLight() const {
    return themeC(palette::goldLight);
}
QColor Theme::text() const {
    return themeC(palette::text);
}
QColor Theme::textMuted() const {
    return themeC(palette::textMuted);
}
QColor Theme::textSubtle() const {
    return themeC(palette::textSubtle);
}
QColor Theme::danger() const {
    return themeC(palette::danger);
}
QColor Theme::statusInfo() const {
    return themeC(palette::statusInfo);
}
QColor Theme::statusSuccess() const {
    return themeC(palette::statusSuccess);
}
QColor Theme::badgeSuccess() const {
    return themeC(palette::badgeSuccess);
}
QColor Theme::accentBlue() const {
    return themeC(palette::accentBlue);
}
QColor Theme::statusWarning() const {
    return themeC(palette::statusWarning);
}
QColor Theme::statusError() const {
    return themeC(palette::statusError);
}
QColor Theme::primary() const {
    return AppColors::of(theme()).primary;
}
QColor Theme::onPrimary() const {
    return AppColors::of(theme()).onPrimary;
}
QColor Theme::onDanger() const {
    return AppColors::of(theme()).onDanger;
}
QColor Theme::accent() const {
    return AppColors::of(theme()).accent;
}
QColor Theme::mutedText() const {
    return AppColors::of(theme()).mutedText;
}
QColor Theme::subtleText() const {
    return AppColors::of(theme()).subtleText;
}
QColor Theme::secondary() const {
    return theme().colorScheme.secondary;
}
QColor Theme::tertiary() const {
    return theme().colorScheme.tertiaryOrSecondary();
}
QColor Theme::onSurface() const {
    return theme().colorScheme.onSurface;
}
QColor Theme::onSurfaceVariant() const {
    return theme().colorScheme.onSurfaceVariant();
}
QColor Theme::surfaceContainerHighest() const {
    return theme().colorScheme.surfaceContainerHighest;
}
QColor Theme::surfaceContainerLow() const {
    return theme().colorScheme.surfaceContainerLow();
}
QColor Theme::disabled() const {
    return palette::withOpacity(palette::white, 0.38);
}

// Six numbers, as QML's easing.bezierCurve expects: two control points followed by the end point
// 1, 1.
QVariantList Theme::easeOutCubic() const {
    return {0.215, 0.61, 0.355, 1.0, 1.0, 1.0};
}
// The first four numbers repeat WorkbenchDesktopTheme::curve, so change both together.
QVariantList Theme::easeInOut() const {
    return {0.42, 0.0, 0.58, 1.0, 1.0, 1.0};
}

// QML looks these keys up by string, so a renamed key reads as undefined rather than failing to
// build. Only part of the struct is passed on; a new field needs an entry here to be visible.
QVariantMap Theme::desktop() const {
    const WorkbenchDesktopTheme t = workbenchDesktopTheme();
    return {{QStringLiteral("accent"), t.accent},
            {QStringLiteral("accentLighter"), t.accentLighter},
            {QStringLiteral("accentDarker"), t.accentDarker},
            {QStringLiteral("foreground"), t.foreground},
            {QStringLiteral("iconSize"), t.iconSize},
            {QStringLiteral("fastMs"), t.fastMs},
            {QStringLiteral("mediumMs"), t.mediumMs}};
}

QColor Theme::alpha(const QColor& color, double opacity) const {
    return palette::withOpacity(color, opacity);
}

QVariantMap Theme::textStyle(const QString& name) const {
    const AppTextTheme& t = theme().textTheme;
    // The starting value serves "bodyMedium" and also any unknown name, so a misspelt style falls
    // back silently.
    const AppTextStyle* s = &t.bodyMedium;
    if (name == QLatin1String("headlineLarge"))
        s = &t.headlineLarge;
    else if (name == QLatin1String("headlineMedium"))
        s = &t.headlineMedium;
    else if (name == QLatin1String("bodyLarge"))
        s = &t.bodyLarge;
    else if (name == QLatin1String("labelLarge"))
        s = &t.labelLarge;
    return {{QStringLiteral("size"), s->size},
            {QStringLiteral("weight"), fontWeight(s->weight)},
            {QStringLiteral("lineHeight"), s->lineHeight}};
}

// Clamps without rounding: 0 gives 100, 450 stays 450 and 1000 gives 900.
int Theme::fontWeight(int cssWeight) const {
    // QFont::Weight uses the CSS numbers in Qt 6.
    return qBound(100, cssWeight, 900);
}

} // namespace mz
