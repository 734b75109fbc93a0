/*
 * Gives a failure value its behaviour by switching on its kind: what the user sees, equality, text
 * form and the throw that restores its concrete type. The kind is kept as data because copying a
 * subclass into an AppFailure keeps the fields but loses the type. appFailureOf makes such a copy
 * from an exception, and raise turns it back into its own type. A new kind needs a case in
 * failureTypeName, userFacing and raise, and in equality and toString too if it carries fields of
 * its own.
 */
#include "AppFailure.h"

#include <QHash>

namespace mz {

QString toString(AppErrorRecovery recovery) {
    switch (recovery) {
    case AppErrorRecovery::retry:
        return QStringLiteral("AppErrorRecovery.retry");
    case AppErrorRecovery::none:
        return QStringLiteral("AppErrorRecovery.none");
    case AppErrorRecovery::signIn:
        return QStringLiteral("AppErrorRecovery.signIn");
    }
    return {};
}

QString UserFacingFailure::toString() const {
    // The mz:: prefix is needed because the member toString hides the free function of that name.
    return QStringLiteral("UserFacingFailure(%1, %2)").arg(message, mz::toString(recovery));
}

QString failureTypeName(AppFailureKind kind) {
    switch (kind) {
    case AppFailureKind::unexpected:
        return QStringLiteral("UnexpectedFailure");
    case AppFailureKind::sessionRevocation:
        return QStringLiteral("SessionRevocationFailure");
    case AppFailureKind::storage:
        return QStringLiteral("StorageFailure");
    case AppFailureKind::invalidResponse:
        return QStringLiteral("InvalidResponseFailure");
    case AppFailureKind::cancelled:
        return QStringLiteral("CancelledFailure");
    case AppFailureKind::overloaded:
        return QStringLiteral("OverloadedFailure");
    case AppFailureKind::unavailable:
        return QStringLiteral("UnavailableFailure");
    case AppFailureKind::business:
        return QStringLiteral("BusinessFailure");
    case AppFailureKind::conflict:
        return QStringLiteral("ConflictFailure");
    case AppFailureKind::forbidden:
        return QStringLiteral("ForbiddenFailure");
    case AppFailureKind::notFound:
        return QStringLiteral("NotFoundFailure");
    case AppFailureKind::validation:
        return QStringLiteral("ValidationFailure");
    case AppFailureKind::unauthorized:
        return QStringLiteral("UnauthorizedFailure");
    case AppFailureKind::server:
        return QStringLiteral("ServerFailure");
    case AppFailureKind::network:
        return QStringLiteral("NetworkFailure");
    }
    // Reached only by a value outside the enumerators, since each kind returns above.
    return QStringLiteral("AppFailure");
}

AppFailure::AppFailure(AppFailureKind kind, QString message, std::optional<QString> stackTrace, int statusCode,
                       QString code)
    : Exception(std::move(message)), m_kind(kind), m_stackTrace(std::move(stackTrace)), m_statusCode(statusCode),
      m_code(std::move(code)) {}

UserFacingFailure AppFailure::userFacing() const {
    using namespace userFacingMessages;
    // Without a default label, a compiler that warns about unhandled enumerators can point out a
    // kind missing here.
    switch (m_kind) {
    case AppFailureKind::unexpected:
    case AppFailureKind::sessionRevocation:
    case AppFailureKind::storage:
    case AppFailureKind::invalidResponse:
    case AppFailureKind::cancelled:
    case AppFailureKind::server:
        return {generic, AppErrorRecovery::retry};
    case AppFailureKind::overloaded:
    case AppFailureKind::unavailable:
    case AppFailureKind::network:
        return {network, AppErrorRecovery::retry};
    case AppFailureKind::business:
        return {business, AppErrorRecovery::retry};
    case AppFailureKind::conflict:
        return {conflict, AppErrorRecovery::retry};
    case AppFailureKind::forbidden:
        return {forbidden, AppErrorRecovery::none};
    case AppFailureKind::notFound:
        return {notFound, AppErrorRecovery::none};
    case AppFailureKind::validation:
        return {validation, AppErrorRecovery::none};
    case AppFailureKind::unauthorized:
        return {unauthorized, AppErrorRecovery::signIn};
    }
    return {generic, AppErrorRecovery::retry};
}

// Compares the stored kind, not the C++ type, so a BusinessFailure equals its own copy held as an
// AppFailure.
bool AppFailure::operator==(const AppFailure& other) const {
    if (m_kind != other.m_kind || message() != other.message())
        return false;
    // Kind and message already match here; the rest depends on the kind. Two business failures
    // with the same message but codes "A" and "B" differ, while two network failures differ only
    // by stack trace.
    switch (m_kind) {
    case AppFailureKind::invalidResponse:
        return true;
    case AppFailureKind::business:
        return m_code == other.m_code;
    case AppFailureKind::server:
        return m_statusCode == other.m_statusCode && m_stackTrace == other.m_stackTrace;
    default:
        return m_stackTrace == other.m_stackTrace;
    }
}

QString AppFailure::toString() const {
    switch (m_kind) {
    case AppFailureKind::business:
        // Passing both values to one arg call fills them in a single pass, so a "%2" inside the
        // code is not taken for a placeholder.
        return QStringLiteral("BusinessFailure(%1, %2)").arg(m_code, message());
    case AppFailureKind::server:
        // The message goes in last, so markers inside it stay as they are: 404 with "Not %1" gives
        // "ServerFailure(404, Not %1)".
        return QStringLiteral("ServerFailure(%1, %2)").arg(m_statusCode).arg(message());
    default:
        return failureTypeName(m_kind) + QStringLiteral("(") + message() + QStringLiteral(")");
    }
}

void AppFailure::raise() const {
    // A throw uses the static type of its expression, so each case must build the subclass by name
    // for its handlers to match. The restore constructors copy the whole failure, keeping stack
    // trace, status and code.
    switch (m_kind) {
    case AppFailureKind::unexpected:
        throw UnexpectedFailure(*this, restore);
    case AppFailureKind::sessionRevocation:
        throw SessionRevocationFailure(*this, restore);
    case AppFailureKind::storage:
        throw StorageFailure(*this, restore);
    case AppFailureKind::invalidResponse:
        throw InvalidResponseFailure(*this, restore);
    case AppFailureKind::cancelled:
        throw CancelledFailure(*this, restore);
    case AppFailureKind::overloaded:
        throw OverloadedFailure(*this, restore);
    case AppFailureKind::unavailable:
        throw UnavailableFailure(*this, restore);
    case AppFailureKind::business:
        throw BusinessFailure(*this, restore);
    case AppFailureKind::conflict:
        throw ConflictFailure(*this, restore);
    case AppFailureKind::forbidden:
        throw ForbiddenFailure(*this, restore);
    case AppFailureKind::notFound:
        throw NotFoundFailure(*this, restore);
    case AppFailureKind::validation:
        throw ValidationFailure(*this, restore);
    case AppFailureKind::unauthorized:
        throw UnauthorizedFailure(*this, restore);
    case AppFailureKind::server:
        throw ServerFailure(*this, restore);
    case AppFailureKind::network:
        throw NetworkFailure(*this, restore);
    }
    throw *this;
}

// Failures that differ only in code, status or stack trace share a hash, and equality tells them
// apart.
size_t qHash(const AppFailure& failure, size_t seed) {
    // Only fields every kind compares, so equal failures always hash alike.
    return qHashMulti(seed, static_cast<int>(failure.kind()), failure.message());
}

std::optional<AppFailure> appFailureOf(std::exception_ptr error) {
    // Rethrowing a null exception_ptr is undefined behaviour, so it has to be ruled out first.
    if (!error)
        return std::nullopt;
    try {
        std::rethrow_exception(error);
    } catch (const AppFailure& failure) {
        // The handler matches any subclass, and the return copies just the AppFailure part.
        // Callers get the concrete type back through as or raise.
        return failure;
    } catch (...) {
    }
    return std::nullopt;
}

} // namespace mz
