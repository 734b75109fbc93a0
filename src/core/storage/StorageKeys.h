#pragma once

#include <QString>

// Every key the app stores, in one place: a key spelled twice is a secret written under one name and read under
// another.
namespace mz::storageKeys {

// Secure storage.
inline const QString authSession = QStringLiteral("auth_session");
inline const QString legacyAccessToken = QStringLiteral("access_token");
inline const QString legacyRefreshToken = QStringLiteral("refresh_token");
inline const QString pendingPaymentAttempts = QStringLiteral("pending_payment_attempts_v1");

// Key-value store.
inline const QString appSettings = QStringLiteral("app_settings");
inline const QString user = QStringLiteral("user");
inline const QString legacyCachedUser = QStringLiteral("cached_user");
inline const QString legacyCurrentUser = QStringLiteral("current_user");
inline const QString authSessionQuarantine = QStringLiteral("auth_session_quarantine_v1");

// "profile_user_" + the user id.
inline QString profileUser(const QString& userId) {
    return QStringLiteral("profile_user_") + userId;
}
// "workbench.active-session.v1." + the user id.
inline QString workbenchActiveSession(const QString& userId) {
    return QStringLiteral("workbench.active-session.v1.") + userId;
}
// "workbench.unsaved-texts.v1." + the user id + "." + the project id: texts of a saved project not yet saved.
inline QString workbenchUnsavedTexts(const QString& userId, qint64 projectId) {
    return QStringLiteral("workbench.unsaved-texts.v1.") + userId + QLatin1Char('.') + QString::number(projectId);
}

} // namespace mz::storageKeys
