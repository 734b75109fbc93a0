#pragma once

#include "DesignEnums.h"

#include <QColor>
#include <QObject>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

namespace mz {

struct AppInputState {
    bool enabled = true;
    bool readOnly = false;
    bool focused = false;
    bool hasError = false;
};

struct AppInputDecoration {
    int paddingHorizontal = 12;
    int paddingVertical = 10;
    int textSize = 14;
    int radius = 6;
    bool filled = true;
    QColor fill;
    QColor borderColor; // transparent: no border
    double borderWidth = 1;
    QColor textColor;
    QColor hintColor;
    bool operator==(const AppInputDecoration&) const = default;
};

AppInputDecoration appInputDecoration(AppInputSize size, AppInputVariant variant, AppInputState state, bool desktop,
                                      bool hero = false);
// The focus glow: only with focus and on wide windows.
bool appInputShowsGlow(bool focused, double windowWidth);
// `text` cut to `maxLength` characters (no limit when maxLength <= 0), never splitting a surrogate pair.
QString appInputClamp(const QString& text, int maxLength);

// The same for QML, as `InputStyle`.
class InputStyle : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;
    static InputStyle* create(QQmlEngine*, QJSEngine*) { return new InputStyle; }

    // Keys: paddingHorizontal, paddingVertical, textSize, radius, filled, fill, borderColor, borderWidth,
    // textColor, hintColor.
    Q_INVOKABLE QVariantMap decoration(const QString& size, const QString& variant, bool enabled, bool readOnly,
                                       bool focused, bool hasError, bool desktop, bool hero) const;
    Q_INVOKABLE bool showsGlow(bool focused, double windowWidth) const {
        return appInputShowsGlow(focused, windowWidth);
    }
    Q_INVOKABLE QString clamp(const QString& text, int maxLength) const { return appInputClamp(text, maxLength); }
    // The counter under a limited input: hidden by an empty counterText, replaced by a given one.
    Q_INVOKABLE QString counter(int length, int maxLength, const QVariant& counterText) const;
    // Single-line when both line counts are 1 (or it is a single-line preset).
    Q_INVOKABLE bool isMultiline(int minLines, int maxLines, bool expands) const;
};

} // namespace mz
