/*
 * Checks the theme from its C++ values to what QML reads: the colour set stored as a theme
 * extension, the fallback when that extension is absent, interpolation, input borders and the
 * installed font. The last test loads a small QML item and compares its properties with the same
 * constants and font family.
 */
#include "QmlHarness.h"

#include "design/AppColors.h"
#include "design/AppTheme.h"
#include "design/Palette.h"
#include "design/Theme.h"

#include "support/TestSupport.h"

#include <QFontInfo>
#include <QFontMetrics>

using namespace mz;

class ThemeTest : public QObject {
    Q_OBJECT

private slots:
    void appThemeCarriesTheEightColours() {
        const AppTheme theme = buildAppTheme();
        // Two separate builds must compare equal, so equality goes by value and not by identity.
        QCOMPARE(theme, buildAppTheme());
        const AppColors colors = AppColors::of(theme);
        QCOMPARE(colors, AppColors::app());
        QCOMPARE(colors.primary.rgba(), 0xFFC9A56Au);
        QCOMPARE(colors.onPrimary.rgba(), 0xFF171512u);
        QCOMPARE(colors.danger.rgba(), 0xFFD75A4Au);
        QCOMPARE(colors.onDanger.rgba(), 0xFFF4F0E6u);
        QCOMPARE(colors.accent.rgba(), 0xFFE0C38Fu);
        QCOMPARE(colors.border.rgba(), 0xFF3C372Eu);
        QCOMPARE(colors.mutedText.rgba(), 0xFFB9B1A3u);
        QCOMPARE(colors.subtleText.rgba(), 0xFF837C70u);
    }

    void themeWithoutExtensionDerivesFromItsScheme() {
        AppTheme theme = buildAppTheme();
        // Without the extension the colours come from the colour scheme: both text shades fall
        // back to onSurface and accent to primary.
        theme.extension.reset();
        const AppColors derived = AppColors::of(theme);
        QCOMPARE(derived.accent, derived.primary);
        QCOMPARE(derived.mutedText, derived.subtleText);
        QCOMPARE(derived.mutedText, theme.colorScheme.onSurface);
        QCOMPARE(derived.border, theme.colorScheme.outlineVariant);
        QCOMPARE(derived.danger, theme.colorScheme.error);
    }

    void lerpEndsAndEqualValues() {
        const AppColors a = AppColors::app();
        AppColors b = a;
        b.primary = Qt::black;
        b.subtleText = Qt::white;
        // The ends must match exactly, with no rounding drift. A missing target leaves the colours
        // as they are, and so does interpolating between equal sets.
        QCOMPARE(a.lerp(b, 0), a);
        QCOMPARE(a.lerp(b, 1), b);
        QCOMPARE(a.lerp(std::nullopt, 0.5), a);
        QCOMPARE(a.lerp(a, 0.37), a);
        const AppColors mid = a.lerp(b, 0.5);
        // The target is black, so the midpoint is half of the starting red: 0xC9 is about 0.788,
        // giving 0.394. The tolerance is wider than one 8-bit step, about 0.004.
        QVERIFY(qAbs(mid.primary.redF() - a.primary.redF() / 2) < 0.01);
    }

    void inputBordersFollowTheTheme() {
        const AppInputTheme input = buildAppTheme().input;
        QCOMPARE(input.disabledBorder.width, 1.0);
        // rgb() ignores alpha, so the hue is compared here and the 55 % opacity separately below.
        QCOMPARE(input.disabledBorder.color.rgb(), QColor::fromRgba(palette::border).rgb());
        QVERIFY(qAbs(input.disabledBorder.color.alphaF() - 0.55) < 0.01);
        // The outer parentheses keep the macro from splitting the braced value at its comma.
        QCOMPARE(input.errorBorder, (AppInputBorder{QColor::fromRgba(palette::danger), 1.5}));
        QCOMPARE(input.focusedBorder, (AppInputBorder{QColor::fromRgba(palette::goldLight), 1.5}));
    }

    void appFamilyDrawsChinese() {
        const QString family = Theme::installAppFonts();
        QVERIFY2(family.contains(QLatin1String("CJK")) || family.contains(QLatin1String("Noto Sans SC")),
                 qPrintable(family));
        QFont font(QStringLiteral("NotoSansSC"));
        // QFontInfo reports the font actually matched, so this shows that the requested name
        // resolves to the CJK family once the fonts are installed.
        QFontInfo info(font);
        QVERIFY2(info.family().contains(QLatin1String("Noto Sans CJK")), qPrintable(info.family()));
        QFontMetrics metrics(font);
        QVERIFY(metrics.inFont(QChar(0x58A8))); // 墨
    }

    void qmlSeesThePalette() {
        test::QmlHarness harness;
        QQuickItem* root = harness.load(R"(
            import QtQuick
            import Mozhou.Design
            Item {
                property color gold: Theme.gold
                property color muted: Theme.mutedText
                property string family: Theme.fontFamily
            })");
        QVERIFY(root);
        QCOMPARE(test::colorOf(root, "gold").rgba(), 0xFFC9A56Au);
        QCOMPARE(test::colorOf(root, "muted").rgba(), 0xFFB9B1A3u);
        QCOMPARE(root->property("family").toString(), Theme::installAppFonts());
    }
};

MZ_TEST(ThemeTest)
#include "ThemeTest.moc"
