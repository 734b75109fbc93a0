#pragma once

#include <QColor>
#include <QMetaType>
#include <QString>

#include <optional>

namespace mz {

struct AppTheme;

// The eight colours with a meaning that components read from the theme.
struct AppColors {
    Q_GADGET
    Q_PROPERTY(QColor primary MEMBER primary CONSTANT)
    Q_PROPERTY(QColor onPrimary MEMBER onPrimary CONSTANT)
    Q_PROPERTY(QColor danger MEMBER danger CONSTANT)
    Q_PROPERTY(QColor onDanger MEMBER onDanger CONSTANT)
    Q_PROPERTY(QColor accent MEMBER accent CONSTANT)
    Q_PROPERTY(QColor border MEMBER border CONSTANT)
    Q_PROPERTY(QColor mutedText MEMBER mutedText CONSTANT)
    Q_PROPERTY(QColor subtleText MEMBER subtleText CONSTANT)

public:
    QColor primary;
    QColor onPrimary;
    QColor danger;
    QColor onDanger;
    QColor accent;
    QColor border;
    QColor mutedText;
    QColor subtleText;

    bool operator==(const AppColors&) const = default;

    // The app theme's values.
    static AppColors app();
    // The extension of `theme`, or colours derived from its colour scheme when it carries none.
    static AppColors of(const AppTheme& theme);
    // Every member interpolated towards `other` at `t` (0: this, 1: other); this value when there is no other.
    AppColors lerp(const std::optional<AppColors>& other, double t) const;

    QString toString() const;
};

QColor lerpColor(const QColor& a, const QColor& b, double t);

} // namespace mz

Q_DECLARE_METATYPE(mz::AppColors)
