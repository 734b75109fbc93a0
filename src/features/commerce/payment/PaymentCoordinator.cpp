/*
 * Keeps pending attempts as one JSON text in secure storage and replaces the whole text on a
 * change. Each operation takes the lock, lets readAll decode and clean the text, works on the
 * resulting list, and writes it back if it altered something. The State with storage, clock and
 * lock is shared with the running coroutines, so it outlives the coordinator if need be. Lapsed
 * codes are dropped only during such a read, so one can stay in the text until the next operation.
 */
#include "features/commerce/payment/PaymentCoordinator.h"

#include "core/async/AsyncLock.h"
#include "core/async/Clock.h"
#include "core/async/UtcTime.h"
#include "core/network/FieldReaders.h"
#include "core/scope/PlatformProviders.h"
#include "core/storage/SecureStorage.h"
#include "core/storage/StorageKeys.h"

#include <nlohmann/json.hpp>

#include <QDateTime>

#include <algorithm>

namespace mz {

struct PaymentCoordinator::State {
    std::shared_ptr<SecureStorage> storage;
    const Clock* clock = nullptr;
    // Serialises the operations of one coordinator only; two coordinators over the same storage
    // would not exclude each other.
    AsyncLock lock;
};

namespace {

using CoordinatorState = PaymentCoordinator::State;

// ISO 8601 with or without a zone (without one it is local time), a blank allowed between date and time.
std::optional<TimePoint> parseStoredTime(const QString& text) {
    if (auto strict = parseUtcIso8601(text))
        return strict;
    QString normalized = text.trimmed();
    // A yyyy-MM-dd date fills indexes 0 to 9, so the separator stands at 10; the size check keeps
    // the access in range.
    if (normalized.size() > 10 && normalized[10] == QLatin1Char(' '))
        normalized[10] = QLatin1Char('T');
    const QDateTime time = QDateTime::fromString(normalized, Qt::ISODateWithMs);
    if (!time.isValid())
        return std::nullopt;
    return fromDateTime(time.toUTC());
}

std::optional<PendingPaymentAttempt> decodeAttempt(const Json& element) {
    if (!element.is_object())
        return std::nullopt;
    // Refused elements are dropped from the store on the next read, so a new version number in
    // encodePendingAttempts needs this check to accept the old one too, or the stored attempts are
    // lost.
    if (coerceInt(jsonField(element, "version")) != 1)
        return std::nullopt;
    const auto account = coerceString(jsonField(element, "account"));
    if (!account || account->trimmed().isEmpty())
        return std::nullopt;
    const auto orderId = coerceInt(jsonField(element, "order_id"));
    if (!orderId || *orderId <= 0)
        return std::nullopt;
    const auto kindName = coerceString(jsonField(element, "kind"));
    const auto kind = kindName ? pendingPaymentKindNamed(*kindName) : std::nullopt;
    if (!kind)
        return std::nullopt;
    const auto created = coerceString(jsonField(element, "created_at_utc"));
    const auto createdAt = created ? parseStoredTime(*created) : std::nullopt;
    if (!createdAt)
        return std::nullopt;
    PendingPaymentAttempt attempt{account->trimmed(), *orderId, *kind, *createdAt};
    const Json& code = jsonField(element, "code");
    // Anything but a JSON true reads as an app payment, which does not lapse and counts towards
    // the limit.
    attempt.code = code.is_boolean() && code.get<bool>();
    if (attempt.code) {
        const auto expires = coerceString(jsonField(element, "expires_at_utc"));
        // An unreadable expiry does not refuse the element; it stays empty and lapsed falls back
        // to the default lifetime.
        attempt.expiresAt = expires ? parseStoredTime(*expires) : std::nullopt;
    }
    return attempt;
}

// A code whose order has lapsed (its grace for a late recovery spent too) is of no more use to anyone.
bool lapsed(const PendingPaymentAttempt& attempt, const Clock* clock) {
    // An app payment stays whatever its age, until it is removed explicitly.
    if (!attempt.code || !clock)
        return false;
    const TimePoint expires = attempt.expiresAt.value_or(attempt.createdAt + PaymentCoordinator::codeOrderLifetime);
    // A code created at 10:00 with no expiry ends at 10:15 and is still kept at exactly 10:20;
    // with an expiry of 10:30 it is kept through 10:35.
    return clock->now() > expires + PaymentCoordinator::codeGrace;
}

void sortOldestFirst(QList<PendingPaymentAttempt>& attempts) {
    // Stable, so attempts created at the same moment keep their relative order from one rewrite to
    // the next.
    std::stable_sort(attempts.begin(), attempts.end(),
                     [](const auto& a, const auto& b) { return a.createdAt < b.createdAt; });
}

struct ReadAll {
    PendingAttemptList list;
    // Something was left out, counted or not: the cleaned array is written back.
    bool rewrite = false;
};

// Inside the lock.
QCoro::Task<ReadAll> readAll(std::shared_ptr<CoordinatorState> state) {
    auto reading = state->storage->read(storageKeys::pendingPaymentAttempts);
    const std::optional<QString> text = co_await std::move(reading);
    ReadAll result;
    // An empty store is no error: nothing counts as dropped and nothing is written.
    if (!text || text->isEmpty())
        co_return result;
    const Json parsed = Json::parse(text->toStdString(), nullptr, false);
    // Parsing runs with exceptions off, so broken JSON arrives as a discarded value. The text is
    // reset to an empty array; otherwise each later read would report the same drop again.
    if (parsed.is_discarded() || !parsed.is_array()) {
        auto writing = state->storage->write(storageKeys::pendingPaymentAttempts, QStringLiteral("[]"));
        co_await std::move(writing);
        result.list.dropped = 1;
        co_return result;
    }
    result.list = decodePendingAttempts(*text);
    result.list.attempts.removeIf([&state](const PendingPaymentAttempt& a) { return lapsed(a, state->clock); });
    // The size comparison catches what dropped does not count, duplicates and lapsed codes. Of 5
    // elements with one duplicate and one lapsed code, dropped is 0 but 3 are left, so the list is
    // written back.
    result.rewrite = result.list.dropped > 0 || result.list.attempts.size() != qsizetype(parsed.size());
    if (result.rewrite) {
        auto writing =
            state->storage->write(storageKeys::pendingPaymentAttempts, encodePendingAttempts(result.list.attempts));
        co_await std::move(writing);
    }
    co_return result;
}

QCoro::Task<PendingAttemptList> listTask(std::shared_ptr<CoordinatorState> state, QString account) {
    auto locking = state->lock.acquire();
    // The guard lives in the coroutine frame, so the lock is held across the suspensions below
    // until the task ends.
    AsyncLock::Guard guard = co_await locking;
    auto reading = readAll(state);
    ReadAll all = co_await std::move(reading);
    PendingAttemptList mine;
    // The count covers the whole store, not just this account, since a refused element may have no
    // readable account.
    mine.dropped = all.list.dropped;
    for (const auto& attempt : all.list.attempts) {
        if (attempt.account == account)
            mine.attempts.append(attempt);
    }
    co_return mine;
}

QCoro::Task<PendingAttemptAppend> appendTask(std::shared_ptr<CoordinatorState> state, PendingPaymentAttempt attempt) {
    auto locking = state->lock.acquire();
    AsyncLock::Guard guard = co_await locking;
    auto reading = readAll(state);
    ReadAll all = co_await std::move(reading);
    // Tested before the limit, so an attempt already stored is reported as such even when the
    // store is full.
    if (all.list.attempts.contains(attempt))
        co_return PendingAttemptAppend::alreadyStored;
    // The limit is for app payments, whose outcome only the store keeps: an abandoned code must not hold one back,
    // and a code is never refused (it leaves once its order has lapsed).
    const auto codes = std::count_if(all.list.attempts.cbegin(), all.list.attempts.cend(),
                                     [](const PendingPaymentAttempt& a) { return a.code; });
    // The count spans all accounts. With 23 stored, 5 codes leave 18 app payments and a new one
    // fits; 3 codes leave 20 and it is refused.
    if (!attempt.code && all.list.attempts.size() - codes >= PaymentCoordinator::maxStoredAttempts)
        co_return PendingAttemptAppend::tooMany;
    all.list.attempts.append(attempt);
    sortOldestFirst(all.list.attempts);
    auto writing = state->storage->write(storageKeys::pendingPaymentAttempts, encodePendingAttempts(all.list.attempts));
    // If the write throws, the changed list is discarded with the coroutine, and the next
    // operation reads the store afresh.
    co_await std::move(writing);
    co_return PendingAttemptAppend::appended;
}

QCoro::Task<bool> removeTask(std::shared_ptr<CoordinatorState> state, PendingPaymentAttempt attempt) {
    auto locking = state->lock.acquire();
    AsyncLock::Guard guard = co_await locking;
    auto reading = readAll(state);
    ReadAll all = co_await std::move(reading);
    const PaymentAttemptKey key = keyOf(attempt);
    // Compared by key, because the caller's copy may hold an older expiry than the stored code.
    // With no match nothing more is written here, though readAll may have written its clean-up.
    if (all.list.attempts.removeIf([&key](const PendingPaymentAttempt& a) { return keyOf(a) == key; }) == 0)
        co_return false;
    auto writing = state->storage->write(storageKeys::pendingPaymentAttempts, encodePendingAttempts(all.list.attempts));
    co_await std::move(writing);
    co_return true;
}

QCoro::Task<bool> setCodeExpiryTask(std::shared_ptr<CoordinatorState> state, PaymentAttemptKey key,
                                    TimePoint expiresAt) {
    auto locking = state->lock.acquire();
    AsyncLock::Guard guard = co_await locking;
    auto reading = readAll(state);
    ReadAll all = co_await std::move(reading);
    bool changed = false;
    for (PendingPaymentAttempt& attempt : all.list.attempts) {
        // An equal expiry is no change, which saves a write when the same answer comes again. A
        // code that had already lapsed was removed by readAll, so a later expiry cannot bring it
        // back.
        if (attempt.code && keyOf(attempt) == key && attempt.expiresAt != expiresAt) {
            attempt.expiresAt = expiresAt;
            changed = true;
        }
    }
    if (!changed)
        co_return false;
    auto writing = state->storage->write(storageKeys::pendingPaymentAttempts, encodePendingAttempts(all.list.attempts));
    co_await std::move(writing);
    co_return true;
}

} // namespace

QString encodePendingAttempts(const QList<PendingPaymentAttempt>& attempts) {
    // Sorts a copy, so the text is oldest first whatever order the caller's list has.
    QList<PendingPaymentAttempt> sorted = attempts;
    sortOldestFirst(sorted);
    Json array = Json::array();
    for (const auto& attempt : sorted) {
        Json element = Json::object();
        element["version"] = 1;
        element["account"] = attempt.account.toStdString();
        element["order_id"] = attempt.orderId;
        element["kind"] = memberName(attempt.kind).toStdString();
        element["created_at_utc"] = formatUtcIso8601(attempt.createdAt).toStdString();
        // App payments carry neither field; the decoder takes the missing flag as false.
        if (attempt.code) {
            element["code"] = true;
            if (attempt.expiresAt)
                element["expires_at_utc"] = formatUtcIso8601(*attempt.expiresAt).toStdString();
        }
        array.push_back(std::move(element));
    }
    return QString::fromStdString(array.dump());
}

PendingAttemptList decodePendingAttempts(const QString& text) {
    PendingAttemptList list;
    const Json parsed = Json::parse(text.toStdString(), nullptr, false);
    if (parsed.is_discarded() || !parsed.is_array()) {
        list.dropped = 1;
        return list;
    }
    for (const Json& element : parsed) {
        const auto attempt = decodeAttempt(element);
        if (!attempt) {
            ++list.dropped;
        } else if (!list.attempts.contains(*attempt)) {
            // Of equal elements the first in the array is kept; the others vanish without being
            // counted.
            list.attempts.append(*attempt);
        }
    }
    sortOldestFirst(list.attempts);
    return list;
}

PaymentCoordinator::PaymentCoordinator(std::shared_ptr<SecureStorage> storage, const Clock* clock)
    : m_state(std::make_shared<CoordinatorState>()) {
    m_state->storage = std::move(storage);
    m_state->clock = clock;
}

QCoro::Task<PendingAttemptList> PaymentCoordinator::listForAccount(QString account) {
    return listTask(m_state, std::move(account));
}

QCoro::Task<PendingAttemptAppend> PaymentCoordinator::append(PendingPaymentAttempt attempt) {
    return appendTask(m_state, std::move(attempt));
}

QCoro::Task<bool> PaymentCoordinator::remove(PendingPaymentAttempt attempt) {
    return removeTask(m_state, std::move(attempt));
}

QCoro::Task<bool> PaymentCoordinator::setCodeExpiry(PaymentAttemptKey key, TimePoint expiresAt) {
    return setCodeExpiryTask(m_state, std::move(key), expiresAt);
}

const Provider<std::shared_ptr<PaymentCoordinator>> paymentCoordinatorProvider{
    "paymentCoordinatorProvider", [](Ref& ref) {
        // Passing the clock is what turns the lapsing of codes on.
        return std::make_shared<PaymentCoordinator>(ref.watch(secureStorageProvider), ref.watch(clockProvider));
    }};

} // namespace mz
