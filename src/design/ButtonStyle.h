#pragma once

#include "DesignEnums.h"

#include <QColor>
#include <QObject>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <optional>

class QQmlEngine;
class QJSEngine;

namespace mz {

struct AppButtonMetrics {
    int minHeight = 32;
    int paddingHorizontal = 12;
    int paddingVertical = 8;
    int labelSize = 12;
    int labelWeight = 700;
    int iconSize = 15;
    int radius = 5;
    bool operator==(const AppButtonMetrics&) const = default;
};

struct AppButtonState {
    bool enabled = true;
    bool pressed = false;
    bool hovered = false;
};

struct AppButtonColors {
    QColor background;
    QColor label;
    // Transparent when the variant has no outline.
    QColor outline;
    // Drawn over the background: the pressed or hovered tint.
    QColor overlay;
    bool operator==(const AppButtonColors&) const = default;
};

// What decides the look and behaviour of AppButton, AppPressable and AppIconButton.
AppButtonMetrics appButtonMetrics(AppButtonSize size, bool desktop);
AppButtonColors appButtonColors(AppButtonVariant variant, AppButtonState state, bool desktop);
// A button acts only with an action and while not loading.
bool appButtonEnabled(bool hasAction, bool loading);
// The hover nudge as a fraction of the button's width (desktop buttons do not move).
double appButtonNudge(bool hovered, bool enabled, bool desktop);
double appPressableScale(bool pressed, bool hovered, bool enabled);
int appIconButtonSide(std::optional<AppIconButtonVariant> variant, std::optional<double> size);

// The same for QML, as `ButtonStyle`; enumerations are passed by member name ("primary", "small").
class ButtonStyle : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;
    static ButtonStyle* create(QQmlEngine*, QJSEngine*) { return new ButtonStyle; }

    // Keys: minHeight, paddingHorizontal, paddingVertical, labelSize, labelWeight, iconSize, radius.
    Q_INVOKABLE QVariantMap metrics(const QString& size, bool desktop) const;
    // Keys: background, label, outline, overlay.
    Q_INVOKABLE QVariantMap colors(const QString& variant, bool enabled, bool pressed, bool hovered,
                                   bool desktop) const;
    Q_INVOKABLE bool enabled(bool hasAction, bool loading) const { return appButtonEnabled(hasAction, loading); }
    Q_INVOKABLE double nudge(bool hovered, bool enabled, bool desktop) const {
        return appButtonNudge(hovered, enabled, desktop);
    }
    Q_INVOKABLE double pressableScale(bool pressed, bool hovered, bool enabled) const {
        return appPressableScale(pressed, hovered, enabled);
    }
    // `size` <= 0 means none; `variant` "" means none.
    Q_INVOKABLE int iconButtonSide(const QString& variant, double size) const;
};

} // namespace mz
