#pragma once

#include "Exceptions.h"

#include <QString>

#include <optional>

namespace mz {

enum class AppErrorRecovery { retry, none, signIn };
QString toString(AppErrorRecovery recovery);

// What a screen shows for a failure: a fixed Chinese message and the recovery it offers.
struct UserFacingFailure {
    QString message;
    AppErrorRecovery recovery = AppErrorRecovery::retry;
    bool operator==(const UserFacingFailure&) const = default;
    QString toString() const;
};

namespace userFacingMessages {
inline const QString generic = QStringLiteral("发生异常，请稍后重试");
inline const QString network = QStringLiteral("网络连接失败，请检查网络后重试");
inline const QString business = QStringLiteral("操作未完成，请稍后重试");
inline const QString conflict = QStringLiteral("内容已更新，请刷新后重试");
inline const QString forbidden = QStringLiteral("你暂时没有执行此操作的权限");
inline const QString notFound = QStringLiteral("请求的内容不存在或已被移除");
inline const QString validation = QStringLiteral("请检查填写内容后重试");
inline const QString unauthorized = QStringLiteral("登录状态已过期，请重新登录");
} // namespace userFacingMessages

enum class AppFailureKind {
    unexpected,
    sessionRevocation,
    storage,
    invalidResponse,
    cancelled,
    overloaded,
    unavailable,
    business,
    conflict,
    forbidden,
    notFound,
    validation,
    unauthorized,
    server,
    network,
};

// The name of the failure type of a kind, e.g. "NetworkFailure".
QString failureTypeName(AppFailureKind kind);

// A failure as a value: thrown inside services and parsers, carried by Result across repository boundaries.
// Each kind is a thin subclass below that only fixes the kind; copies into AppFailure keep every field.
class AppFailure : public Exception {
public:
    AppFailureKind kind() const { return m_kind; }
    const std::optional<QString>& stackTrace() const { return m_stackTrace; }
    // HTTP status of a ServerFailure (500 when none was known); 0 for other kinds.
    int statusCode() const { return m_statusCode; }
    // Business code of a BusinessFailure; empty for other kinds.
    const QString& code() const { return m_code; }

    template <class Kind> bool is() const { return m_kind == Kind::failureKind; }
    // This failure as its own type (a BusinessFailure with its code, a ServerFailure with its status), or nothing
    // when it is of another kind.
    template <class Kind> std::optional<Kind> as() const {
        if (!is<Kind>())
            return std::nullopt;
        return Kind(*this, restore);
    }
    // Throws this failure as its own type, so that `catch (const BusinessFailure&)` still sees it after it travelled
    // as an AppFailure value.
    [[noreturn]] void raise() const;

    UserFacingFailure userFacing() const;
    QString userMessage() const { return userFacing().message; }

    bool operator==(const AppFailure& other) const;
    QString toString() const override;

protected:
    // Tag of the constructors that give a failure carried as an AppFailure back its own type.
    struct Restore {};
    static constexpr Restore restore{};

    AppFailure(AppFailureKind kind, QString message, std::optional<QString> stackTrace, int statusCode = 0,
               QString code = {});

private:
    AppFailureKind m_kind;
    std::optional<QString> m_stackTrace;
    int m_statusCode = 0;
    QString m_code;
};

size_t qHash(const AppFailure& failure, size_t seed = 0);

// The AppFailure an error is (kept as an AppFailure value), or none for any other error or none at all.
std::optional<AppFailure> appFailureOf(std::exception_ptr error);

#define MZ_DECLARE_FAILURE(Name, kindValue)                                                                            \
    class Name : public AppFailure {                                                                                   \
    public:                                                                                                            \
        static constexpr AppFailureKind failureKind = AppFailureKind::kindValue;                                       \
        explicit Name(QString message, std::optional<QString> stackTrace = std::nullopt)                               \
            : AppFailure(failureKind, std::move(message), std::move(stackTrace)) {}                                    \
        Name(const AppFailure& failure, Restore) : AppFailure(failure) {}                                              \
    };

MZ_DECLARE_FAILURE(UnexpectedFailure, unexpected)
MZ_DECLARE_FAILURE(SessionRevocationFailure, sessionRevocation)
MZ_DECLARE_FAILURE(StorageFailure, storage)
MZ_DECLARE_FAILURE(CancelledFailure, cancelled)
MZ_DECLARE_FAILURE(OverloadedFailure, overloaded)
MZ_DECLARE_FAILURE(UnavailableFailure, unavailable)
MZ_DECLARE_FAILURE(ConflictFailure, conflict)
MZ_DECLARE_FAILURE(ForbiddenFailure, forbidden)
MZ_DECLARE_FAILURE(NotFoundFailure, notFound)
MZ_DECLARE_FAILURE(ValidationFailure, validation)
MZ_DECLARE_FAILURE(UnauthorizedFailure, unauthorized)
MZ_DECLARE_FAILURE(NetworkFailure, network)
#undef MZ_DECLARE_FAILURE

// A malformed service reply; the message names the context and the field. Compared by message only.
class InvalidResponseFailure : public AppFailure {
public:
    static constexpr AppFailureKind failureKind = AppFailureKind::invalidResponse;
    explicit InvalidResponseFailure(QString message) : AppFailure(failureKind, std::move(message), std::nullopt) {}
    InvalidResponseFailure(const AppFailure& failure, Restore) : AppFailure(failure) {}
};

// A business failure the service returned. Compared by code and message.
class BusinessFailure : public AppFailure {
public:
    static constexpr AppFailureKind failureKind = AppFailureKind::business;
    BusinessFailure(QString code, QString message)
        : AppFailure(failureKind, std::move(message), std::nullopt, 0, std::move(code)) {}
    BusinessFailure(const AppFailure& failure, Restore) : AppFailure(failure) {}
};

// Any HTTP status without a kind of its own.
class ServerFailure : public AppFailure {
public:
    static constexpr AppFailureKind failureKind = AppFailureKind::server;
    ServerFailure(int statusCode, QString message, std::optional<QString> stackTrace = std::nullopt)
        : AppFailure(failureKind, std::move(message), std::move(stackTrace), statusCode) {}
    ServerFailure(const AppFailure& failure, Restore) : AppFailure(failure) {}
};

} // namespace mz
