/*
 * Submits paid requests under a key that is remembered per target until an answer, or a task found
 * in the service's list, settles it. The shared state is the map of unsettled entries: submit()
 * adds to it, load() merges stored entries into it, and letGo() removes from it. Coroutines that
 * consult or change the map first wait for load(), or give up when nothing is loaded yet, and call
 * persist() after their changes. They take the object as a shared pointer, so it stays alive while
 * they are suspended. Outcomes travel as failures of a few kinds, which the static predicates tell
 * apart again for the callers.
 */
#include "PaidSubmission.h"

#include "WorkbenchTaskObserver.h"

#include "core/result/Diagnostics.h"
#include "core/result/Exceptions.h"
#include "core/result/FailureMapping.h"
#include "core/result/HttpError.h"
#include "core/scope/PlatformProviders.h"
#include "core/storage/SecureStorage.h"
#include "features/account/api/AuthSessionView.h"
#include "features/workbench/core/model/PreviewStepRecords.h"

#include <nlohmann/json.hpp>

namespace mz {

namespace {

// Tries the enum values from 0 up to storyboardRegeneration, so that value must stay the last one.
// A task added after it would not be found here, and decode() would leave out stored entries that
// name it.
std::optional<PricingTask> paidSubmissionTaskNamed(const QString& name) {
    for (int value = 0; value <= int(PricingTask::storyboardRegeneration); ++value)
        if (pricingTaskName(PricingTask(value)) == name)
            return PricingTask(value);
    return std::nullopt;
}

// A missing field and one of another type both give an empty text. decode() treats an empty target
// or idempotency key as unreadable, but accepts an empty quote token.
QString paidSubmissionText(const nlohmann::json& object, const char* field) {
    const auto it = object.find(field);
    return it != object.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

} // namespace

PaidSubmission::PaidSubmission(TimerSource* timers, std::shared_ptr<SecureStorage> storage, QString userId,
                               ProjectTasksFetch activeTasks, Settings settings)
    : m_timers(timers), m_storage(std::move(storage)), m_userId(std::move(userId)),
      m_activeTasks(std::move(activeTasks)), m_settings(settings) {}

// The user id is part of the key, so two accounts on one device keep separate entries.
QString PaidSubmission::storageKey(const QString& userId) {
    return QStringLiteral("workbench_paid_submissions_v1_") + userId;
}

// Types and tasks are stored by name rather than by enum number, so reordering the enums does not
// change what older text means. Renaming one does: decode() then no longer recognises the entry.
QString PaidSubmission::encode(const QList<Unsettled>& entries) {
    nlohmann::json list = nlohmann::json::array();
    for (const Unsettled& entry : entries) {
        nlohmann::json item = {
            {"target", entry.target.key.toStdString()},
            {"projectId", entry.target.projectId},
            {"type", workbenchRecoverableTaskTypeName(entry.target.type).toStdString()},
            {"task", pricingTaskName(entry.authorization.task).toStdString()},
            {"idempotencyKey", entry.authorization.idempotencyKey.toStdString()},
            {"pointQuoteToken", entry.authorization.pointQuoteToken.toStdString()},
        };
        // Optional fields are written just when set; decode() reads their absence as no copy and
        // as not key-only.
        if (entry.target.scriptCopyId)
            item["scriptCopyId"] = *entry.target.scriptCopyId;
        if (entry.target.keyOnly)
            item["keyOnly"] = true;
        list.push_back(std::move(item));
    }
    return QString::fromStdString(list.dump());
}

QList<PaidSubmission::Unsettled> PaidSubmission::decode(const QString& text) {
    QList<Unsettled> entries;
    // With exceptions turned off, malformed text yields a discarded value. That is not an array,
    // so the check below turns it into an empty list.
    const nlohmann::json list = nlohmann::json::parse(text.toStdString(), nullptr, false);
    if (!list.is_array())
        return entries;
    for (const nlohmann::json& item : list) {
        if (!item.is_object())
            continue;
        Unsettled entry;
        entry.target.key = paidSubmissionText(item, "target");
        // The project id is required even for key-only entries. A submission without a project
        // passes with 0, since encode() writes the number in every case.
        const auto project = item.find("projectId");
        if (project == item.end() || !project->is_number_integer())
            continue;
        entry.target.projectId = project->get<qint64>();
        const auto copy = item.find("scriptCopyId");
        if (copy != item.end() && copy->is_number_integer())
            entry.target.scriptCopyId = copy->get<qint64>();
        // The two names are looked up here but judged further down, because a key-only entry is
        // valid without either of them.
        const std::optional<WorkbenchRecoverableTaskType> type =
            workbenchRecoverableTaskTypeFromName(paidSubmissionText(item, "type"));
        const std::optional<PricingTask> task = paidSubmissionTaskNamed(paidSubmissionText(item, "task"));
        entry.authorization.idempotencyKey = paidSubmissionText(item, "idempotencyKey");
        entry.authorization.pointQuoteToken = paidSubmissionText(item, "pointQuoteToken");
        const auto keyOnly = item.find("keyOnly");
        // A key-only entry needs just its target and idempotency key. Its type keeps the default,
        // which soleCandidate() never compares because it skips key-only targets.
        if (keyOnly != item.end() && keyOnly->is_boolean() && keyOnly->get<bool>()) {
            entry.target.keyOnly = true;
            if (!entry.target.key.isEmpty() && !entry.authorization.idempotencyKey.isEmpty())
                entries.append(entry);
            continue;
        }
        if (entry.target.key.isEmpty() || !type || !task || entry.authorization.idempotencyKey.isEmpty())
            continue;
        entry.target.type = *type;
        // Kept before shot videos had a kind of their own: their tasks show in the list under that kind now.
        if (entry.target.type == WorkbenchRecoverableTaskType::storyboardGeneration &&
            entry.target.key.startsWith(QLatin1String("shot-video:")))
            entry.target.type = WorkbenchRecoverableTaskType::shotVideoGeneration;
        entry.authorization.task = *task;
        entries.append(entry);
    }
    return entries;
}

bool PaidSubmission::outcomeUnknown(const AppFailure& failure) {
    if (failure.kind() == AppFailureKind::network || failure.kind() == AppFailureKind::invalidResponse)
        return true;
    // A gateway's bad-gateway or time-out says the service's own answer was lost, not that it refused: it may
    // have taken the request.
    return failure.kind() == AppFailureKind::server && (failure.statusCode() == 502 || failure.statusCode() == 504);
}

// A sent run that was refused has sent true and unsettled false, so its quote goes. With unsettled
// still true the quote stays, and so it does when nothing was sent. The failure is looked at last,
// for a trace that says settled beside a failure that says otherwise.
bool PaidSubmission::dropsQuote(bool applied, const PricingSubmissionTrace& trace, const AppFailure* failure) {
    if (applied || !trace.sent || trace.unsettled)
        return false;
    return !(failure && keepsQuote(*failure));
}

// The kind alone is not enough: stillRunning() and readPending() build failures of the same kind.
// The message tells them apart, so the three texts must stay different from each other.
bool PaidSubmission::isUnsettled(const AppFailure& failure) {
    return failure.kind() == AppFailureKind::unavailable && failure.message() == paidSubmissionMessages::unsettled;
}

BusinessFailure PaidSubmission::taskFailed(const std::optional<QString>& message, const QString& fallback) {
    // A message of nothing but spaces counts as no message and gives way to the fallback.
    const QString said = message ? message->trimmed() : QString();
    return BusinessFailure(paidSubmissionMessages::taskFailedCode, said.isEmpty() ? fallback : said);
}

bool PaidSubmission::isTaskFailure(const AppFailure& failure) {
    return failure.kind() == AppFailureKind::business && failure.code() == paidSubmissionMessages::taskFailedCode;
}

UnavailableFailure PaidSubmission::stillRunning() {
    return UnavailableFailure(paidSubmissionMessages::followed);
}

UnavailableFailure PaidSubmission::readPending() {
    return UnavailableFailure(paidSubmissionMessages::readLater);
}

bool PaidSubmission::isReadPending(const AppFailure& failure) {
    return failure.kind() == AppFailureKind::unavailable && failure.message() == paidSubmissionMessages::readLater;
}

bool PaidSubmission::isStillRunning(const AppFailure& failure) {
    if (failure.kind() == AppFailureKind::unavailable && failure.message() == paidSubmissionMessages::followed)
        return true;
    return observationStopOf(failure) == WorkbenchTaskObservationStopReason::timedOut;
}

// None means that the failure has no wording of its own here, and the caller chooses the text.
std::optional<QString> PaidSubmission::userText(const AppFailure& failure) {
    if (isUnsettled(failure))
        return paidSubmissionMessages::submitting;
    if (isStillRunning(failure))
        return taskStillRunningNotice;
    if (isTaskFailure(failure))
        return failure.message();
    return std::nullopt;
}

bool PaidSubmission::isQuietText(const QString& text) {
    return text == paidSubmissionMessages::submitting || text == taskStillRunningNotice ||
           text == exportMessages::stillRunning || text == exportMessages::unconfirmed;
}

// The authorization returned carries no trace of an earlier run, because submit() clears it before
// holding the entry.
std::optional<PricingOperationAuthorization> PaidSubmission::unsettledFor(const QString& target) const {
    const auto it = m_unsettled.constFind(target);
    if (it == m_unsettled.constEnd())
        return std::nullopt;
    return it->authorization;
}

std::optional<PaidTarget> PaidSubmission::unsettledTarget(const QString& target) const {
    const auto it = m_unsettled.constFind(target);
    if (it == m_unsettled.constEnd())
        return std::nullopt;
    return it->target;
}

QCoro::Task<std::optional<PricingOperationAuthorization>> PaidSubmission::heldFor(std::shared_ptr<PaidSubmission> self,
                                                                                  QString target) {
    if (!self)
        co_return std::nullopt;
    // Before the load has ended the map may lack entries of an earlier run, and an answer of none
    // would let the caller price afresh under a new key.
    QCoro::Task<> loading = load(self);
    co_await std::move(loading);
    co_return self->unsettledFor(target);
}

QStringList PaidSubmission::unsettledTargets() const {
    QStringList targets = m_unsettled.keys();
    // The hash returns its keys in no fixed order; sorting makes the result the same for the same
    // set.
    targets.sort();
    return targets;
}

QCoro::Task<QStringList> PaidSubmission::heldTargets(std::shared_ptr<PaidSubmission> self) {
    if (!self)
        co_return QStringList();
    QCoro::Task<> loading = load(self);
    co_await std::move(loading);
    co_return self->unsettledTargets();
}

QCoro::Task<> PaidSubmission::settle(std::shared_ptr<PaidSubmission> self, QString target) {
    if (!self)
        co_return;
    QCoro::Task<> loading = load(self);
    co_await std::move(loading);
    // A target that is not held needs no write to storage.
    if (!self->m_unsettled.contains(target))
        co_return;
    self->letGo(target);
    QCoro::Task<> persisting = persist(self);
    co_await std::move(persisting);
}

void PaidSubmission::hold(const PaidTarget& target, const PricingOperationAuthorization& authorization) {
    // Inserting under an existing key replaces the entry. A repeated press puts back the same
    // authorization, since submit() has already taken over the held one.
    m_unsettled.insert(target.key, Unsettled{target, authorization});
    emit m_changes->changed();
}

void PaidSubmission::letGo(const QString& key) {
    if (m_unsettled.remove(key))
        emit m_changes->changed();
}

// The task starts running before its future is stored. The first check in load() therefore still
// sees an invalid future and goes on to read, instead of waiting for itself.
void PaidSubmission::beginLoading(std::shared_ptr<PaidSubmission> self) {
    if (!self->m_loading.isValid())
        self->m_loading = SharedFuture<void>::fromTask(load(self));
}

bool PaidSubmission::keepsFor(qint64 projectId) const {
    for (const Unsettled& entry : m_unsettled)
        if (entry.target.projectId == projectId)
            return true;
    return false;
}

QCoro::Task<> PaidSubmission::load(std::shared_ptr<PaidSubmission> self) {
    if (self->m_loading.isValid() && !self->m_loading.isDone()) {
        // Started at construction (a load never fails: its errors are caught inside).
        const SharedFuture<void> loading = self->m_loading;
        co_await loading;
        co_return;
    }
    // Without storage or a user there is nothing to read. The empty set still counts as loaded,
    // because settleKept() does nothing until that flag is set.
    if (self->m_loaded || !self->m_storage || self->m_userId.isEmpty()) {
        self->m_loaded = true;
        co_return;
    }
    std::optional<QString> text;
    try {
        QCoro::Task<std::optional<QString>> reading = self->m_storage->read(storageKey(self->m_userId));
        text = co_await std::move(reading);
    } catch (const std::exception&) {
        diagnostics::debugLine(QStringLiteral("Paid submissions of an earlier run could not be read."));
    }
    // A second load that ended first already merged them (and submissions may have settled since).
    if (self->m_loaded)
        co_return;
    // No suspension lies between the check above and this line, so of several loads that read at
    // the same time just one merges.
    self->m_loaded = true;
    if (!text)
        co_return;
    // An entry already in memory is kept over a stored one. If the stored text names a target
    // twice, the first entry wins.
    for (const Unsettled& entry : decode(*text))
        if (!self->m_unsettled.contains(entry.target.key))
            self->m_unsettled.insert(entry.target.key, entry);
    emit self->m_changes->changed();
}

QCoro::Task<> PaidSubmission::persist(std::shared_ptr<PaidSubmission> self) {
    if (!self->m_storage || self->m_userId.isEmpty())
        co_return;
    // Suppose one call is writing {a} when b is held and persist() runs again. The second call
    // marks the set dirty and returns, and the first goes round once more and writes {a, b}.
    self->m_dirty = true;
    // One writer at a time, each writing the newest set: an older set never lands after a newer one.
    if (self->m_writing)
        co_return;
    self->m_writing = true;
    while (self->m_dirty) {
        // Cleared before the set is copied: a change made during the write below marks it again
        // and brings another round. Clearing it afterwards would lose that change.
        self->m_dirty = false;
        const QString key = storageKey(self->m_userId);
        try {
            const QList<Unsettled> kept = self->m_unsettled.values();
            // An empty set removes the stored item instead of leaving an empty list behind.
            if (kept.isEmpty()) {
                QCoro::Task<> removing = self->m_storage->remove(key);
                co_await std::move(removing);
            } else {
                const QString text = encode(kept);
                QCoro::Task<> writing = self->m_storage->write(key, text);
                co_await std::move(writing);
            }
        } catch (const std::exception&) {
            // Still held in memory for this run.
            diagnostics::debugLine(QStringLiteral("Paid submissions could not be kept for the next run."));
        }
    }
    // The loop's last test and this line run without a suspension between them, so no call can
    // mark the set dirty and then find a writer that is about to stop.
    self->m_writing = false;
}

std::optional<qint64> PaidSubmission::soleCandidate(const PaidTarget& target,
                                                    const QList<WorkbenchV2AiTask>& tasks) const {
    // With matching tasks 11 and 12 the result is none. Once 11 is claimed, 12 is the single match
    // and is returned.
    std::optional<qint64> found;
    for (const WorkbenchV2AiTask& task : tasks) {
        if (target.keyOnly || task.projectId != target.projectId || m_claimed.contains(task.taskId))
            continue;
        if (task.taskStatus != WorkbenchTaskStatus::queued && task.taskStatus != WorkbenchTaskStatus::running)
            continue;
        // The remote type is first checked to be a recoverable one, and only then converted for
        // the comparison.
        if (!isRecoverableRemoteTaskType(task.taskType) || recoverableTaskTypeOfRemote(task.taskType) != target.type)
            continue;
        // A task's pending copy stands in when it has no script copy yet. The copy rules a task
        // out just when both sides name one and they differ; a missing copy on either side leaves
        // it a candidate.
        const std::optional<qint64> copy = task.scriptCopyId ? task.scriptCopyId : task.pendingCopyId;
        if (target.scriptCopyId && copy && *copy != *target.scriptCopyId)
            continue;
        // Two candidates: which one was bought cannot be told, so neither is taken for it.
        if (found)
            return std::nullopt;
        found = task.taskId;
    }
    return found;
}

QCoro::Task<std::optional<qint64>> PaidSubmission::readActiveTask(std::shared_ptr<PaidSubmission> self,
                                                                  PaidTarget target, Settle settle) {
    // A road's own read replaces the project list entirely: when it finds nothing, the list is not
    // tried after it.
    if (settle) {
        try {
            QCoro::Task<std::optional<qint64>> reading = settle();
            const std::optional<qint64> found = co_await std::move(reading);
            co_return found;
        } catch (...) {
            // A failed read counts as finding nothing. submit() then reports the submission as
            // unsettled, with its key still held, rather than passing on the error of this side
            // lookup.
            co_return std::nullopt;
        }
    }
    // Project ids start at 1, so a target without a project has no list to ask for.
    if (!self->m_activeTasks || target.projectId < 1 || target.keyOnly)
        co_return std::nullopt;
    try {
        QCoro::Task<QList<WorkbenchV2AiTask>> listing = self->m_activeTasks(target.projectId);
        const QList<WorkbenchV2AiTask> tasks = co_await std::move(listing);
        co_return self->soleCandidate(target, tasks);
    } catch (...) {
        co_return std::nullopt;
    }
}

QCoro::Task<> PaidSubmission::settleKept(std::shared_ptr<PaidSubmission> self, qint64 projectId,
                                         QList<WorkbenchV2AiTask> tasks, QList<qint64> known) {
    // Recovery never waits on the keychain: what is not loaded yet is settled by the next press under its key.
    if (!self || !self->m_loaded)
        co_return;
    // Tasks recovery already has a reference of were bought by submissions that did get their answer.
    for (const qint64 taskId : known)
        self->m_claimed.insert(taskId);
    bool changed = false;
    // Iterates over a copy of the values, because letGo() removes entries from the map inside the
    // loop.
    for (const Unsettled& entry : self->m_unsettled.values()) {
        if (entry.target.projectId != projectId)
            continue;
        const std::optional<qint64> found = self->soleCandidate(entry.target, tasks);
        if (!found)
            continue;
        // Claimed at once, so that a later entry of the same kind in this loop cannot settle on
        // the same task.
        self->m_claimed.insert(*found);
        self->letGo(entry.target.key);
        changed = true;
    }
    if (!changed)
        co_return;
    QCoro::Task<> persisting = persist(self);
    co_await std::move(persisting);
}

QCoro::Task<qint64> PaidSubmission::submit(std::shared_ptr<PaidSubmission> self, PaidTarget target,
                                           PricingOperationAuthorization authorization, Attempt attempt,
                                           Settle settle) {
    // The caller's run learns that its token may be spent from here on, whichever key goes out.
    const std::shared_ptr<PricingSubmissionTrace> trace = authorization.trace;
    // The trace belongs to the caller's run, whereas the authorization is held past it and may be
    // sent again by another. Clearing it here keeps the two apart.
    authorization.trace.reset();
    if (!self) {
        if (trace)
            trace->sent = true;
        // Without the shared object there is no key to hold and no resend: one request goes out,
        // and its result or exception passes straight to the caller.
        QCoro::Task<qint64> once = attempt(authorization);
        co_return co_await std::move(once);
    }
    // Must come before the lookup below. A key left by an earlier run would otherwise be missed,
    // and a new one would go out for the same purchase.
    QCoro::Task<> loading = load(self);
    co_await std::move(loading);
    if (const std::optional<PricingOperationAuthorization> held = self->unsettledFor(target.key))
        authorization = *held;
    // Held (and kept for the next run) before the first byte goes out: a press while this one waits for its
    // answer, or after a restart, asks with the same key.
    self->hold(target, authorization);
    QCoro::Task<> keeping = persist(self);
    co_await std::move(keeping);
    // Set before the first request, so that every way out without a definite answer leaves the run
    // marked as unsettled. Only an answer, a refusal or a task found at the end clears the mark.
    if (trace) {
        trace->sent = true;
        trace->unsettled = true;
    }
    std::chrono::milliseconds pause = self->m_settings.pause;
    // With the default settings, rounds 0, 1 and 2 send three requests, with waits of 2 and then 4
    // seconds between them. After the last round the loop ends without waiting.
    for (int round = 0;; ++round) {
        std::optional<AppFailure> lost;
        std::optional<qint64> answered;
        // Exceptions are stored and thrown again later, because a coroutine cannot await inside a
        // catch block and a refusal has to be persisted first. When neither of these is set and
        // there is no answer, the outcome is unknown and the next round asks again.
        std::exception_ptr refused;
        std::exception_ptr cut;
        try {
            QCoro::Task<qint64> sending = attempt(authorization);
            const qint64 taskId = co_await std::move(sending);
            // A key-only answer is no task (a fork's project): as a claimed task it could hide an unsettled one.
            if (!target.keyOnly)
                self->m_claimed.insert(taskId);
            self->letGo(target.key);
            answered = taskId;
        } catch (const AppFailure& failure) {
            // A request cut off on our side may have reached the service all the same: the key stays held, so the
            // next press asks under it, and the run learns its submission is unsettled.
            if (failure.kind() == AppFailureKind::cancelled)
                cut = std::current_exception();
            else if (!outcomeUnknown(failure))
                refused = std::current_exception();
            lost = failure;
        } catch (const FormatException& error) {
            // A reply that could not be read.
            lost = InvalidResponseFailure(error.message());
        } catch (const HttpError& error) {
            // Mapped to an AppFailure so that raw HTTP errors are judged by the same
            // outcomeUnknown() rule.
            const AppFailure failure = failureFromHttpError(error);
            if (error.kind() == HttpErrorKind::cancel)
                cut = std::current_exception();
            else if (!outcomeUnknown(failure))
                refused = std::current_exception();
            lost = failure;
        } catch (...) {
            // Any other answer of the attempt is a definite one (a refusal it read, a state it rejected).
            refused = std::current_exception();
        }
        // Leaves before the bookkeeping below, so the key stays in the map and the trace stays
        // unsettled. A cancelled run is not resent either.
        if (cut)
            std::rethrow_exception(cut);
        if (answered || refused) {
            if (trace)
                trace->unsettled = false;
            if (refused)
                self->letGo(target.key);
            // Stores the set without this key before the caller hears the result; an answered key
            // was already let go right after the reply.
            QCoro::Task<> settling = persist(self);
            co_await std::move(settling);
            if (refused)
                std::rethrow_exception(refused);
            co_return *answered;
        }
        // Without timers there can be no pause, so the first lost answer leads directly to the
        // lookup below.
        if (round >= self->m_settings.resends || !self->m_timers)
            break;
        QCoro::Task<bool> waiting = self->m_timers->sleep(pause);
        co_await std::move(waiting);
        pause *= 2;
    }
    // Every answer was lost: the service's list of the project's unfinished tasks tells what was bought.
    QCoro::Task<std::optional<qint64>> reading = readActiveTask(self, target, std::move(settle));
    const std::optional<qint64> found = co_await std::move(reading);
    // A task found this way is treated like an answered one: claimed, let go and persisted, and
    // the caller gets its id as if the request had returned it.
    if (found) {
        if (trace)
            trace->unsettled = false;
        if (!target.keyOnly)
            self->m_claimed.insert(*found);
        self->letGo(target.key);
        QCoro::Task<> settling = persist(self);
        co_await std::move(settling);
        co_return *found;
    }
    // The entry stays in the map, so the next submit() for this target picks up its authorization
    // again.
    throw UnavailableFailure(paidSubmissionMessages::unsettled);
}

const Provider<std::shared_ptr<PaidSubmission>> paidSubmissionProvider{
    "paidSubmissionProvider", [](Ref& ref) {
        const std::optional<SessionIdentity> identity = ref.watch(sessionIdentityProvider);
        const std::optional<QString> userId = ref.watch(currentUserIdProvider);
        std::shared_ptr<SecureStorage> storage;
        // Without an identity and a user id the storage stays null: load() ends at once, persist()
        // writes nothing, and entries live in memory alone.
        if (identity && userId && !userId->isEmpty())
            storage = ref.read(secureStorageProvider);
        auto paid = std::make_shared<PaidSubmission>(ref.read(timerSourceProvider), std::move(storage),
                                                     userId.value_or(QString()), ref.read(projectTasksProvider));
        // Started here rather than in the constructor, because load() needs a shared pointer to
        // the finished object.
        PaidSubmission::beginLoading(paid);
        return paid;
    }};

} // namespace mz
