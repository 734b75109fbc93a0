#pragma once

#include <QColor>
#include <QObject>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

namespace mz {

// The palette, the AppColors of the app theme, typography, layout widths and motion, for QML as `Theme`.
// One instance per process; it also maps the family "NotoSansSC" onto the installed CJK font.
class Theme : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

    // Palette tokens.
    Q_PROPERTY(QColor ink READ ink CONSTANT)
    Q_PROPERTY(QColor surface READ surface CONSTANT)
    Q_PROPERTY(QColor inputFill READ inputFill CONSTANT)
    Q_PROPERTY(QColor inputFocus READ inputFocus CONSTANT)
    Q_PROPERTY(QColor raisedSurface READ raisedSurface CONSTANT)
    Q_PROPERTY(QColor border READ border CONSTANT)
    Q_PROPERTY(QColor outline READ outline CONSTANT)
    Q_PROPERTY(QColor gold READ gold CONSTANT)
    Q_PROPERTY(QColor goldHover READ goldHover CONSTANT)
    Q_PROPERTY(QColor goldPressed READ goldPressed CONSTANT)
    Q_PROPERTY(QColor goldLight READ goldLight CONSTANT)
    Q_PROPERTY(QColor text READ text CONSTANT)
    Q_PROPERTY(QColor textMuted READ textMuted CONSTANT)
    Q_PROPERTY(QColor textSubtle READ textSubtle CONSTANT)
    Q_PROPERTY(QColor danger READ danger CONSTANT)
    Q_PROPERTY(QColor statusInfo READ statusInfo CONSTANT)
    Q_PROPERTY(QColor statusSuccess READ statusSuccess CONSTANT)
    Q_PROPERTY(QColor badgeSuccess READ badgeSuccess CONSTANT)
    Q_PROPERTY(QColor accentBlue READ accentBlue CONSTANT)
    Q_PROPERTY(QColor statusWarning READ statusWarning CONSTANT)
    Q_PROPERTY(QColor statusError READ statusError CONSTANT)

    // AppColors of the app theme (border and danger are the palette's).
    Q_PROPERTY(QColor primary READ primary CONSTANT)
    Q_PROPERTY(QColor onPrimary READ onPrimary CONSTANT)
    Q_PROPERTY(QColor onDanger READ onDanger CONSTANT)
    Q_PROPERTY(QColor accent READ accent CONSTANT)
    Q_PROPERTY(QColor mutedText READ mutedText CONSTANT)
    Q_PROPERTY(QColor subtleText READ subtleText CONSTANT)

    // The colour scheme's roles that components read.
    Q_PROPERTY(QColor secondary READ secondary CONSTANT)
    Q_PROPERTY(QColor tertiary READ tertiary CONSTANT)
    Q_PROPERTY(QColor onSurface READ onSurface CONSTANT)
    Q_PROPERTY(QColor onSurfaceVariant READ onSurfaceVariant CONSTANT)
    Q_PROPERTY(QColor surfaceContainerHighest READ surfaceContainerHighest CONSTANT)
    Q_PROPERTY(QColor surfaceContainerLow READ surfaceContainerLow CONSTANT)
    // White at 38 %: the toolkit's disabled colour in a dark theme.
    Q_PROPERTY(QColor disabled READ disabled CONSTANT)

    // Typography: the installed family standing for "NotoSansSC" (fallbacks Roboto, sans-serif).
    Q_PROPERTY(QString fontFamily READ fontFamily CONSTANT)

    // Layout widths and motion.
    Q_PROPERTY(int compactBelow READ compactBelow CONSTANT)
    Q_PROPERTY(int wideFrom READ wideFrom CONSTANT)
    Q_PROPERTY(QVariantList easeOutCubic READ easeOutCubic CONSTANT)
    Q_PROPERTY(QVariantList easeInOut READ easeInOut CONSTANT)
    // The workbench's desktop component set (workbenchDesktopTheme): keys accent, accentLighter, accentDarker,
    // foreground, iconSize, fastMs, mediumMs.
    Q_PROPERTY(QVariantMap desktop READ desktop CONSTANT)

public:
    explicit Theme(QObject* parent = nullptr);

    static Theme* create(QQmlEngine* qmlEngine, QJSEngine* jsEngine);
    static Theme& instance();

    // Registers "NotoSansSC" as a font substitution and answers the family that will draw it. Idempotent.
    static QString installAppFonts();
    // Makes Simplified Chinese (China) the process's default locale, once: what the toolkit formats by itself (the
    // file dialog's sizes and dates, say) reads as the rest of the app.
    static void installAppLocale();

    QColor ink() const;
    QColor surface() const;
    QColor inputFill() const;
    QColor inputFocus() const;
    QColor raisedSurface() const;
    QColor border() const;
    QColor outline() const;
    QColor gold() const;
    QColor goldHover() const;
    QColor goldPressed() const;
    QColor goldLight() const;
    QColor text() const;
    QColor textMuted() const;
    QColor textSubtle() const;
    QColor danger() const;
    QColor statusInfo() const;
    QColor statusSuccess() const;
    QColor badgeSuccess() const;
    QColor accentBlue() const;
    QColor statusWarning() const;
    QColor statusError() const;
    QColor primary() const;
    QColor onPrimary() const;
    QColor onDanger() const;
    QColor accent() const;
    QColor mutedText() const;
    QColor subtleText() const;
    QColor secondary() const;
    QColor tertiary() const;
    QColor onSurface() const;
    QColor onSurfaceVariant() const;
    QColor surfaceContainerHighest() const;
    QColor surfaceContainerLow() const;
    QColor disabled() const;
    QString fontFamily() const { return m_fontFamily; }
    int compactBelow() const { return 600; }
    int wideFrom() const { return 900; }
    QVariantList easeOutCubic() const;
    QVariantList easeInOut() const;
    QVariantMap desktop() const;

    // `color` at `opacity` (0..1), for QML.
    Q_INVOKABLE QColor alpha(const QColor& color, double opacity) const;
    // A text style of the text theme by name: headlineLarge, headlineMedium, bodyLarge, bodyMedium, labelLarge.
    // Keys: size, weight (CSS 100..900), lineHeight.
    Q_INVOKABLE QVariantMap textStyle(const QString& name) const;
    // True from 600 logical pixels (the wide layouts).
    Q_INVOKABLE bool isCompact(double width) const { return width < compactBelow(); }
    Q_INVOKABLE bool isWide(double width) const { return width >= wideFrom(); }
    // A CSS weight (100..900) as a QML font weight.
    Q_INVOKABLE int fontWeight(int cssWeight) const;

private:
    QString m_fontFamily;
};

} // namespace mz
