// The main-image generation of a personal asset over a scripted service and a fake task waiter: the phase table,
// the state copy, the preconditions and their messages, the identifiers, the operations' requests and transitions,
// and the editor controls' label and enable rules.
#include "support/TestSupport.h"

#include "LibraryTestMetaTypes.h"

#include "core/async/ManualClock.h"
#include "core/async/SharedFuture.h"
#include "core/result/AppFailure.h"
#include "core/result/Exceptions.h"
#include "features/workbench/library/controller/PersonalAssetGenerationControls.h"
#include "features/workbench/library/controller/PersonalAssetImageGeneration.h"

using namespace mz;
using Phase = PersonalAssetGenerationPhase;
using Status = PersonalAssetTaskStatus;

namespace {

// The asset id shared by the builders and the controller. The expected call strings spell it out
// as a literal ("options 41", "state 41", "asset 41"), so a new value here needs those strings
// changed too.
constexpr qint64 kGenAsset = 41;

// A clock whose every reading is one microsecond later than the one before.
class PersonalAssetTickingClock final : public Clock {
public:
    // The step is added before the value is returned, so the first reading is already one
    // microsecond past the start: ...000001, then ...000002. The method is const, which is why the
    // field is mutable.
    TimePoint now() const override { return m_now += std::chrono::microseconds(1); }
    // The start value is part of the expectation in identifiersComeFromTheClock, which spells out
    // the first two readings in full.
    mutable TimePoint m_now = TimePoint(std::chrono::microseconds(1'767'225'600'000'000));
};

// The name is built from the id, so genOption(301, true) is named "model-301", and two options
// with different ids differ in name as well.
PersonalAssetImageModelOption genOption(qint64 id, bool enabled) {
    PersonalAssetImageModelOption option;
    option.imageModelId = id;
    option.name = QStringLiteral("model-%1").arg(id);
    option.enabled = enabled;
    return option;
}

// The fixed values reappear in expected texts: 900 and "hash-900" in the generate request, 12 in
// the confirmation text. Only canSubmit varies, for the case where a quote exists but may not be
// submitted.
PersonalAssetImageQuote genQuote(bool canSubmit = true) {
    PersonalAssetImageQuote quote;
    quote.quoteId = 900;
    quote.quoteHash = QStringLiteral("hash-900");
    quote.sourceAssetId = kGenAsset;
    quote.totalCredits = 12;
    quote.canSubmit = canSubmit;
    return quote;
}

// Only the status and the id vary. Tests rely on that: after a status change they compare the
// controller's task with genTask(newStatus), which also proves that ids and credits were left
// alone.
PersonalAssetImageTask genTask(Status status, qint64 id = 77) {
    PersonalAssetImageTask task;
    task.taskId = id;
    task.sourceAssetId = kGenAsset;
    task.taskStatus = status;
    task.quotedCredits = 12;
    task.frozenCredits = 12;
    task.creditStatus = QStringLiteral("frozen");
    return task;
}

// The revision and the generation status are the two values a test picks; the rest is fixed so
// that whole states can be compared.
PersonalAssetState genState(qint64 revision, PersonalAssetGenerationStatus status) {
    PersonalAssetState state;
    state.sourceAssetId = kGenAsset;
    state.sourceRevision = revision;
    state.name = QStringLiteral("林夏");
    state.referenceImageVersion = 2;
    state.generationStatus = status;
    return state;
}

// Answers from fields, records every call; a set failure is thrown by the next call of its operation.
class ScriptedImageService final : public PersonalAssetImageService {
public:
    // One enabled and one disabled option: loading selects 301, and 302 is at hand as a model that
    // must be refused.
    QList<PersonalAssetImageModelOption> options{genOption(301, true), genOption(302, false)};
    PersonalAssetImageQuote quoted = genQuote();
    // Queued by default, so a plain submit leaves the controller with a task that can still be
    // observed.
    PersonalAssetImageTask task = genTask(Status::queued);
    PersonalAssetImageTaskProgress progress;
    PersonalAssetState state = genState(5, PersonalAssetGenerationStatus::generated);
    // Holds one failure for one call. Set it directly before the operation under test, because an
    // earlier call of any operation would use it up.
    std::optional<AppFailure> failNext;
    // Each operation logs itself before it can throw, so a failed request is listed too. An empty
    // list therefore proves that nothing was asked of the service.
    QStringList calls;

    QCoro::Task<QList<PersonalAssetImageModelOption>> fetchImageModelOptions(qint64 id) override {
        calls << QStringLiteral("options %1").arg(id);
        throwIfSet();
        // A copy: g++ 12 moves from a member named in co_return.
        auto answer = options;
        co_return answer;
    }
    // The log line holds each argument next to a word for its role, so two swapped numbers, such
    // as the reference version and the revision, show up as a different string.
    QCoro::Task<PersonalAssetImageQuote> quoteImage(QString clientMutationId, qint64 modelId, qint64 referenceVersion,
                                                    qint64 id, qint64 revision) override {
        calls << QStringLiteral("quote %1 model %2 ref %3 asset %4 rev %5")
                     .arg(clientMutationId)
                     .arg(modelId)
                     .arg(referenceVersion)
                     .arg(id)
                     .arg(revision);
        throwIfSet();
        // A copy: g++ 12 moves from a member named in co_return.
        auto answer = quoted;
        co_return answer;
    }
    QCoro::Task<PersonalAssetImageTask> createImageGeneration(QString key, QString hash, qint64 quoteId,
                                                              qint64 id) override {
        // The two-argument arg() fills %1 and %2 in one pass; the following calls take the lowest
        // marker left, so quoteId lands in %3 and id in %4.
        calls << QStringLiteral("generate %1 %2 %3 asset %4").arg(key, hash).arg(quoteId).arg(id);
        throwIfSet();
        // A copy: g++ 12 moves from a member named in co_return.
        auto answer = task;
        co_return answer;
    }
    QCoro::Task<PersonalAssetImageTaskProgress> reloadImageTask(qint64 id, qint64 taskId) override {
        calls << QStringLiteral("reload %1 task %2").arg(id).arg(taskId);
        throwIfSet();
        // A copy: g++ 12 moves from a member named in co_return.
        auto answer = progress;
        co_return answer;
    }
    QCoro::Task<PersonalAssetState> fetchState(qint64 id) override {
        calls << QStringLiteral("state %1").arg(id);
        throwIfSet();
        // A copy: g++ 12 moves from a member named in co_return.
        auto answer = state;
        co_return answer;
    }

private:
    // Called inside the coroutines after the call is logged. The exception is held by the returned
    // task and comes out where that task is awaited.
    void throwIfSet() {
        if (!failNext)
            return;
        // The failure is copied and the field emptied before raising. Raising leaves the function,
        // so a reset placed after it would not run and the next call would fail as well.
        const AppFailure failure = *failNext;
        failNext.reset();
        failure.raise();
    }
};

// A waiter that reports what it is told and ends when the test says so.
struct FakeWaiter {
    QList<qint64> waited;
    PersonalAssetTaskProgressCallback report;
    SharedPromise<PersonalAssetTaskProgress> end;

    // The returned function keeps a pointer to this object, so the FakeWaiter must outlive the
    // controller's use of it and stay at the same address.
    PersonalAssetTaskWaiter function() {
        return [this](qint64 taskId, PersonalAssetTaskProgressCallback onProgress) {
            waited << taskId;
            report = std::move(onProgress);
            // Every wait starts with a new promise. A test must therefore call observe() first and
            // complete the end afterwards; a completion made earlier would go to the promise that
            // is replaced here.
            end = SharedPromise<PersonalAssetTaskProgress>();
            // The lambda is not a coroutine itself. It hands the future to a static one, which
            // keeps its own copy in its frame and so depends neither on the lambda's captures nor
            // on this object.
            return fakeWaiterAwait(end.future());
        };
    }
    static QCoro::Task<PersonalAssetTaskProgress> fakeWaiterAwait(SharedFuture<PersonalAssetTaskProgress> future) {
        co_return co_await future;
    }
};

// Without a message the optional stays empty, which differs from an empty text:
// observeFollowsTheReportsToSuccess uses it to check that an earlier message is removed.
PersonalAssetTaskProgress genProgress(Status status, std::optional<QString> message = std::nullopt) {
    PersonalAssetTaskProgress progress;
    progress.status = status;
    progress.message = std::move(message);
    return progress;
}

// Turns the shared future into the task type a follow function must return. The parameter is taken
// by value so that it lives in the coroutine frame until the end arrives.
QCoro::Task<bool> genFollowEnd(SharedFuture<bool> end) {
    co_return co_await end;
}

// "StateError: <message>", "<failure message>" or "nothing".
template <class T> QString genThrown(QCoro::Task<T> task) {
    try {
        test::await(std::move(task));
    } catch (const StateError& error) {
        return QStringLiteral("StateError: ") + error.message();
    } catch (const AppFailure& failure) {
        return failure.message();
    }
    return QStringLiteral("nothing");
}

} // namespace

// Qt Test runs all slots on one object, so the members outlive a single test. A slot gets a fresh
// service and waiter through make(), and each slot named like another plus _data supplies that
// one's rows.
class PersonalAssetImageGenerationTest : public QObject {
    Q_OBJECT

    std::shared_ptr<ScriptedImageService> service;
    // Not reset by make(), so a time set by one test is still there in the next. Tests that
    // compare identifiers set the time themselves first.
    ManualClock clock;
    FakeWaiter waiter;

    // Replaces the service and the waiter, so scripted answers must be set after this call and
    // before the operation that reads them. With withWaiter false the controller gets an empty
    // function, the case of having nothing to observe with.
    std::shared_ptr<PersonalAssetImageGenerationController> make(bool withWaiter = true) {
        service = std::make_shared<ScriptedImageService>();
        // Assigning into the member clears what the last test recorded while keeping its address,
        // which the function handed out below points to.
        waiter = FakeWaiter();
        return std::make_shared<PersonalAssetImageGenerationController>(
            service, kGenAsset, clock, withWaiter ? waiter.function() : PersonalAssetTaskWaiter());
    }
    // Loaded, selected 301, quoted.
    std::shared_ptr<PersonalAssetImageGenerationController> quotedController(bool canSubmit = true) {
        // The order matters: the quote answer must be set before it is fetched, and quoting needs
        // the model that loading selects. In quote(2, 5) the 2 is the reference version and the 5
        // the source revision.
        auto controller = make();
        service->quoted = genQuote(canSubmit);
        test::await(controller->loadModels());
        test::await(controller->quote(2, 5));
        return controller;
    }

private slots:
    // Failed and cancelled share a phase but not the blocking flag: a failed task has to be
    // reloaded first, while a cancelled one leaves the way free for a new generation. So the phase
    // alone cannot tell whether generating is allowed.
    void phaseOfStatus_data() {
        QTest::addColumn<Status>("status");
        QTest::addColumn<Phase>("phase");
        QTest::addColumn<bool>("blocking");
        QTest::newRow("queued") << Status::queued << Phase::running << true;
        QTest::newRow("running") << Status::running << Phase::running << true;
        QTest::newRow("success") << Status::success << Phase::completed << false;
        QTest::newRow("failed") << Status::failed << Phase::failed << true;
        QTest::newRow("cancelled") << Status::cancelled << Phase::failed << false;
        QTest::newRow("unknown") << Status::unknown << Phase::awaitingConfirmation << true;
    }
    void phaseOfStatus() {
        QFETCH(Status, status);
        QFETCH(Phase, phase);
        QFETCH(bool, blocking);
        QCOMPARE(personalAssetPhaseOf(status), phase);
        QCOMPARE(isBlockingPersonalAssetTask(status), blocking);
        // Adopting a task of that status gives its phase, and readiness follows the blocking rule.
        auto controller = make();
        controller->adoptTask(genTask(status));
        QCOMPARE(controller->state().phase, phase);
        QCOMPARE(controller->state().isReadyForGeneration(), !blocking);
    }

    // The text is the enum's type name, a dot and the enumerator's name, not the bare enumerator.
    void phaseNames() {
        QCOMPARE(toString(Phase::awaitingConfirmation),
                 QStringLiteral("PersonalAssetGenerationPhase.awaitingConfirmation"));
        QCOMPARE(toString(Phase::loadingModels), QStringLiteral("PersonalAssetGenerationPhase.loadingModels"));
    }

    // A change set can carry a new value and a clear flag for the same field. Here all three
    // fields have both, and the flag has to win: selectedModelId goes from 1 to empty, not to 2.
    void copyClearsWinOverValues() {
        PersonalAssetImageGenerationState state;
        state.selectedModelId = 1;
        state.quote = genQuote();
        state.error = PersonalAssetGenerationError{QStringLiteral("old"), std::nullopt};
        PersonalAssetImageGenerationChanges changes;
        changes.selectedModelId = 2;
        changes.quote = genQuote(false);
        changes.error = PersonalAssetGenerationError{QStringLiteral("new"), std::nullopt};
        changes.clearSelectedModel = true;
        changes.clearQuote = true;
        changes.clearError = true;
        const auto next = state.copyWith(Phase::quoting, changes);
        QCOMPARE(next.phase, Phase::quoting);
        QVERIFY(!next.selectedModelId && !next.quote && !next.error);
        // Without flags the values replace, and untouched fields stay.
        const auto kept = state.copyWith(Phase::idle);
        // This also shows that the first copyWith left its source alone. Had it cleared the fields
        // in place, neither the 1 nor the quote would still be there to copy.
        QCOMPARE(kept.selectedModelId, std::optional<qint64>(1));
        QCOMPARE(kept.quote, std::optional<PersonalAssetImageQuote>(genQuote()));
    }

    // Both identifiers carry the clock's time as a decimal count of microseconds since the epoch,
    // so they can be foretold exactly with a controlled clock.
    void identifiersComeFromTheClock() {
        ManualClock manual;
        manual.setNow(TimePoint(std::chrono::microseconds(1'767'225'600'123'456)));
        QCOMPARE(newPersonalAssetClientMutationId(manual), QStringLiteral("personal-asset-1767225600123456"));
        // The key reads the clock twice: a fresh id, "-", then the time again.
        PersonalAssetTickingClock ticking;
        QCOMPARE(newPersonalAssetIdempotencyKey(ticking),
                 QStringLiteral("personal-asset-1767225600000001-1767225600000002"));
        // The key is 48 characters long: 15 for "personal-asset-", 16 digits, a dash and 16 more
        // digits. That leaves room under the limit of 64 checked here.
        QVERIFY(newPersonalAssetIdempotencyKey(ticking).size() <= 64);
    }

    // Ids are given by position starting at 1, so {false, true} means model 1 is disabled and
    // model 2 must be selected. With no enabled option, or none at all, the selection stays empty
    // and loading still succeeds.
    void loadModelsSelectsTheFirstEnabled_data() {
        QTest::addColumn<QList<bool>>("enabled");
        QTest::addColumn<std::optional<qint64>>("selected");
        QTest::newRow("first enabled") << QList<bool>{true, true} << std::optional<qint64>(1);
        QTest::newRow("second enabled") << QList<bool>{false, true} << std::optional<qint64>(2);
        QTest::newRow("none enabled") << QList<bool>{false, false} << std::optional<qint64>();
        QTest::newRow("no options") << QList<bool>{} << std::optional<qint64>();
    }
    void loadModelsSelectsTheFirstEnabled() {
        QFETCH(QList<bool>, enabled);
        QFETCH(std::optional<qint64>, selected);
        auto controller = make();
        service->options.clear();
        for (int i = 0; i < enabled.size(); ++i)
            service->options.append(genOption(i + 1, enabled[i]));
        const auto options = test::await(controller->loadModels());
        QCOMPARE(options, service->options);
        // The whole list is compared, not just its last entry, so a second request during loading
        // would fail the test.
        QCOMPARE(service->calls, QStringList{QStringLiteral("options 41")});
        QCOMPARE(controller->state().phase, Phase::idle);
        QCOMPARE(controller->state().modelOptions, service->options);
        QCOMPARE(controller->state().selectedModelId, selected);
    }

    // The failure takes two ways: the caller receives it from the await, and the state keeps it
    // for display. The stored error holds the typed failure and not only its text, so its kind can
    // still be read.
    void loadModelsFailureIsStoredAndRethrown() {
        auto controller = make();
        service->failNext = NetworkFailure(QStringLiteral("offline"));
        QCOMPARE(genThrown(controller->loadModels()), QStringLiteral("offline"));
        QCOMPARE(controller->state().phase, Phase::failed);
        QVERIFY(controller->state().error && controller->state().error->failure);
        QCOMPARE(controller->state().error->failure->kind(), AppFailureKind::network);
    }

    // Each setup text is interpreted by name in preconditions(). A text that matches nothing there
    // just leaves a controller with loaded models, which is what "loaded" stands for, so a
    // misspelt setup would quietly test that case instead.
    void preconditions_data() {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("message");
        const QString notReady = QStringLiteral("StateError: Personal asset image task is not ready for generation");
        QTest::newRow("quote, no model") << "quote"
                                         << "loaded none enabled"
                                         << "StateError: No personal asset image model is selected";
        QTest::newRow("quote, queued task") << "quote"
                                            << "task queued" << notReady;
        QTest::newRow("quote, running task") << "quote"
                                             << "task running" << notReady;
        QTest::newRow("quote, unknown task") << "quote"
                                             << "task unknown" << notReady;
        QTest::newRow("quote, failed task") << "quote"
                                            << "task failed" << notReady;
        QTest::newRow("submit, not quoted") << "submit"
                                            << "loaded"
                                            << "StateError: Personal asset image is not quoted";
        QTest::newRow("submit, cannot submit") << "submit"
                                               << "quoted, cannot submit"
                                               << "StateError: Personal asset image quote cannot be submitted";
        // This setup has no quote either, yet the message is about readiness. It pins the order of
        // the checks in submit(): the blocking task is looked at before the quote.
        QTest::newRow("submit, failed task") << "submit"
                                             << "task failed" << notReady;
        QTest::newRow("observe, no task") << "observe"
                                          << "loaded"
                                          << "StateError: No personal asset image task is available to observe";
        QTest::newRow("reload, no task") << "reload"
                                         << "loaded"
                                         << "StateError: Only a failed personal asset image task can reload";
        // A cancelled task is in the failed phase just like a failed one. Reloading is still
        // refused, so the decision must rest on the task's status and not on the phase.
        QTest::newRow("reload, cancelled task") << "reload"
                                                << "task cancelled"
                                                << "StateError: Only a failed personal asset image task can reload";
        QTest::newRow("reload, running task") << "reload"
                                              << "task running"
                                              << "StateError: Only a failed personal asset image task can reload";
    }
    // Builds the state named by the row, runs one operation and compares its refusal. An operation
    // other than quote, submit and observe runs reloadTask().
    void preconditions() {
        QFETCH(QString, operation);
        QFETCH(QString, setup);
        QFETCH(QString, message);
        auto controller = make();
        if (setup == QLatin1String("loaded none enabled"))
            service->options = {genOption(301, false)};
        if (setup == QLatin1String("quoted, cannot submit"))
            service->quoted = genQuote(false);
        // The scripted options and quote are set above because this call and the quote below read
        // them. Adopting a task comes last, since loading models puts the phase back to idle.
        test::await(controller->loadModels());
        if (setup.startsWith(QLatin1String("quoted")))
            test::await(controller->quote(2, 5));
        const QHash<QString, Status> statuses{{QStringLiteral("task queued"), Status::queued},
                                              {QStringLiteral("task running"), Status::running},
                                              {QStringLiteral("task unknown"), Status::unknown},
                                              {QStringLiteral("task failed"), Status::failed},
                                              {QStringLiteral("task cancelled"), Status::cancelled}};
        // Setups that name no task fall through, and the controller is left without one.
        if (statuses.contains(setup))
            controller->adoptTask(genTask(statuses.value(setup)));
        // Taken after the setup, and the call list is emptied next, so the two checks at the end
        // concern the refused operation alone.
        const auto before = controller->state();
        service->calls.clear();
        QString thrown;
        if (operation == QLatin1String("quote"))
            thrown = genThrown(controller->quote(2, 5));
        else if (operation == QLatin1String("submit"))
            thrown = genThrown(controller->submit());
        else if (operation == QLatin1String("observe"))
            thrown = genThrown(controller->observe());
        else
            thrown = genThrown(controller->reloadTask());
        QCOMPARE(thrown, message);
        // A refused precondition changes nothing and sends nothing.
        QCOMPARE(controller->state(), before);
        QVERIFY(service->calls.isEmpty());
    }

    void quoteSendsTheSelectionAndAFreshId() {
        auto controller = make();
        test::await(controller->loadModels());
        // Set after the models are loaded, so the expected ...007 can only come from a clock
        // reading made by quote() itself.
        clock.setNow(TimePoint(std::chrono::microseconds(1'767'225'600'000'007)));
        const auto quote = test::await(controller->quote(2, 5));
        QCOMPARE(quote, service->quoted);
        QCOMPARE(service->calls.last(),
                 QStringLiteral("quote personal-asset-1767225600000007 model 301 ref 2 asset 41 rev 5"));
        QCOMPARE(controller->state().phase, Phase::quoted);
        QCOMPARE(controller->state().quote, std::optional<PersonalAssetImageQuote>(service->quoted));
    }

    // The controller starts with a valid quote. When quoting again fails, that old quote must be
    // gone, or a later submit would still find one that no longer fits the request.
    void quoteFailureKeepsTheOldQuoteCleared() {
        auto controller = quotedController();
        service->failNext = BusinessFailure(QStringLiteral("source_changed"), QStringLiteral("素材已被修改"));
        QCOMPARE(genThrown(controller->quote(2, 5)), QStringLiteral("素材已被修改"));
        QCOMPARE(controller->state().phase, Phase::failed);
        QVERIFY(!controller->state().quote);
        QCOMPARE(controller->state().error->failure->code(), QStringLiteral("source_changed"));
    }

    // The task that comes back may already be finished, failed or in doubt, so the phase after
    // submit() follows its status and is not simply running.
    void submitSendsTheQuoteAndTakesTheTask_data() {
        QTest::addColumn<Status>("status");
        QTest::addColumn<Phase>("phase");
        QTest::newRow("queued") << Status::queued << Phase::running;
        QTest::newRow("success") << Status::success << Phase::completed;
        QTest::newRow("failed") << Status::failed << Phase::failed;
        QTest::newRow("unknown") << Status::unknown << Phase::awaitingConfirmation;
    }
    void submitSendsTheQuoteAndTakesTheTask() {
        QFETCH(Status, status);
        QFETCH(Phase, phase);
        auto controller = quotedController();
        service->task = genTask(status);
        clock.setNow(TimePoint(std::chrono::microseconds(1'767'225'600'000'009)));
        test::await(controller->submit());
        // The manual clock stands still, so both halves of the key end in the same 9; only a
        // moving clock tells the two readings apart. The hash and the 900 come from the stored
        // quote.
        QCOMPARE(service->calls.last(),
                 QStringLiteral("generate personal-asset-1767225600000009-1767225600000009 hash-900 900 asset 41"));
        QCOMPARE(controller->state().phase, phase);
        QCOMPARE(controller->state().task, std::optional<PersonalAssetImageTask>(service->task));
    }

    void submitFailureIsStored() {
        auto controller = quotedController();
        // Set after quotedController(), whose two service calls would otherwise use up the failure
        // before submit() is reached.
        service->failNext = BusinessFailure(QStringLiteral("insufficient_credits"), QStringLiteral("积分不足"));
        QCOMPARE(genThrown(controller->submit()), QStringLiteral("积分不足"));
        QCOMPARE(controller->state().phase, Phase::failed);
        QVERIFY(!controller->state().task);
        // The quote stays, so the press after a failed submission quotes again rather than being refused.
        QVERIFY(controller->state().quote);
    }

    // The accepted column is the return value. Choosing the current model counts as accepted but
    // changes nothing, while choosing another enabled one drops the quote, which was made for the
    // old model. A queued or unknown task locks the choice; a failed one does not, although it
    // blocks quoting.
    void selectModelRules_data() {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<qint64>("model");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<std::optional<qint64>>("selected");
        QTest::addColumn<bool>("quoteKept");
        QTest::newRow("same model: no change") << "quoted" << qint64(301) << true << std::optional<qint64>(301) << true;
        QTest::newRow("other enabled model") << "quoted" << qint64(303) << true << std::optional<qint64>(303) << false;
        QTest::newRow("disabled model") << "quoted" << qint64(302) << false << std::optional<qint64>(301) << true;
        QTest::newRow("unknown model") << "quoted" << qint64(999) << false << std::optional<qint64>(301) << true;
        QTest::newRow("queued task") << "queued" << qint64(303) << false << std::optional<qint64>(301) << true;
        QTest::newRow("unknown task") << "unknown" << qint64(303) << false << std::optional<qint64>(301) << true;
        QTest::newRow("failed task") << "failed" << qint64(303) << true << std::optional<qint64>(303) << false;
    }
    void selectModelRules() {
        QFETCH(QString, setup);
        QFETCH(qint64, model);
        QFETCH(bool, accepted);
        QFETCH(std::optional<qint64>, selected);
        QFETCH(bool, quoteKept);
        auto controller = make();
        // A second enabled model is needed to have something to change to; 301 is still selected
        // first, as the first enabled entry.
        service->options = {genOption(301, true), genOption(302, false), genOption(303, true)};
        test::await(controller->loadModels());
        test::await(controller->quote(2, 5));
        if (setup == QLatin1String("queued"))
            controller->adoptTask(genTask(Status::queued));
        if (setup == QLatin1String("unknown"))
            controller->adoptTask(genTask(Status::unknown));
        if (setup == QLatin1String("failed"))
            controller->adoptTask(genTask(Status::failed));
        const auto before = controller->state();
        QCOMPARE(controller->selectModel(model), accepted);
        QCOMPARE(controller->state().selectedModelId, selected);
        QCOMPARE(bool(controller->state().quote), quoteKept);
        // A real change returns the phase to idle, from quoted as well as from failed, because
        // there is no longer a quote to go with the selection.
        if (accepted && model != 301)
            QCOMPARE(controller->state().phase, Phase::idle);
        // Refusals and the choice of the current model must leave the whole state equal, not only
        // the selection.
        if (!accepted || model == 301)
            QCOMPARE(controller->state(), before);
    }

    void observeFollowsTheReportsToSuccess() {
        auto controller = quotedController();
        test::await(controller->submit());
        // Held without awaiting: the task runs up to the waiter and stops there, which gives the
        // test room to send reports in between. The next check depends on the waiter having been
        // called by the time observe() returns.
        QCoro::Task<std::optional<PersonalAssetState>> observing = controller->observe();
        QCOMPARE(waiter.waited, QList<qint64>{77});
        // A report reaches the state within the call, with no await in between. Its message is
        // kept in the error field even though the task is merely running.
        waiter.report(genProgress(Status::running, QStringLiteral("排队中")));
        QCOMPARE(controller->state().phase, Phase::running);
        QCOMPARE(controller->state().taskStatus(), std::optional<Status>(Status::running));
        QCOMPARE(controller->state().error->message, QStringLiteral("排队中"));
        // A report without a message removes the previous one, so an old text does not stay on
        // screen.
        waiter.report(genProgress(Status::running));
        QVERIFY(!controller->state().error);
        waiter.end.complete(genProgress(Status::success));
        const auto state = test::await(std::move(observing));
        // Success makes observe() fetch the asset's state once more, return it and store it, so
        // the caller sees the new image data and not the state from before the generation.
        QCOMPARE(state, std::optional<PersonalAssetState>(service->state));
        QCOMPARE(service->calls.last(), QStringLiteral("state 41"));
        QCOMPARE(controller->state().phase, Phase::completed);
        QCOMPARE(controller->state().assetState, std::optional<PersonalAssetState>(service->state));
        // The task keeps its ids and credits and takes the final status.
        auto expected = genTask(Status::success);
        QCOMPARE(controller->state().task, std::optional<PersonalAssetImageTask>(expected));
    }

    // In every row observe() returns nothing and the asset state is not fetched. The cancelled row
    // has no message and must leave the error empty, while the others must carry theirs over
    // unchanged.
    void observeEndsWithoutSuccess_data() {
        QTest::addColumn<Status>("status");
        QTest::addColumn<std::optional<QString>>("message");
        QTest::addColumn<Phase>("phase");
        QTest::newRow("failed") << Status::failed << std::optional<QString>(QStringLiteral("生成失败"))
                                << Phase::failed;
        QTest::newRow("cancelled") << Status::cancelled << std::optional<QString>() << Phase::failed;
        QTest::newRow("unknown with its message")
            << Status::unknown << std::optional<QString>(QStringLiteral("observation_stopped"))
            << Phase::awaitingConfirmation;
    }
    void observeEndsWithoutSuccess() {
        QFETCH(Status, status);
        QFETCH(std::optional<QString>, message);
        QFETCH(Phase, phase);
        auto controller = quotedController();
        test::await(controller->submit());
        QCoro::Task<std::optional<PersonalAssetState>> observing = controller->observe();
        waiter.end.complete(genProgress(status, message));
        QCOMPARE(test::await(std::move(observing)), std::optional<PersonalAssetState>());
        QCOMPARE(controller->state().phase, phase);
        QCOMPARE(controller->state().taskStatus(), std::optional<Status>(status));
        // Reduces the stored error to its optional text, so that "no error" and "no message"
        // compare as equal for the cancelled row.
        QCOMPARE(controller->state().error ? std::optional<QString>(controller->state().error->message)
                                           : std::optional<QString>(),
                 message);
        QVERIFY(!service->calls.last().startsWith(QLatin1String("state")));
    }

    // An empty waiter is not an error: the task exists and is running, yet observe() returns no
    // state, changes nothing and sends nothing.
    void observeWithoutWaiterReturnsAtOnce() {
        auto controller = make(false);
        controller->adoptTask(genTask(Status::running));
        const auto before = controller->state();
        QCOMPARE(test::await(controller->observe()), std::optional<PersonalAssetState>());
        QCOMPARE(controller->state(), before);
        QVERIFY(service->calls.isEmpty());
    }

    void observeStateFetchFailure() {
        auto controller = quotedController();
        test::await(controller->submit());
        QCoro::Task<std::optional<PersonalAssetState>> observing = controller->observe();
        // Set once the observation is under way and before its end, so the call it hits is the
        // state fetch that follows success. The phase becomes failed although the task itself
        // succeeded.
        service->failNext = NetworkFailure(QStringLiteral("offline"));
        waiter.end.complete(genProgress(Status::success));
        QCOMPARE(genThrown(std::move(observing)), QStringLiteral("offline"));
        QCOMPARE(controller->state().phase, Phase::failed);
    }

    // An observation that stopped before the task's end while the service may still run it hands the task to the
    // keeper's following; two editors of the asset (closed and opened again) share one following, a press meanwhile
    // is refused, and its end lands in both. Other stops hand nothing over.
    void aStoppedObservationIsFollowedOn_data() {
        // The phase is the same in all rows; the stage text alone decides whether the task is
        // handed over. Rows without a handover end before atEnd plays a part.
        QTest::addColumn<QString>("stage");
        QTest::addColumn<bool>("handedOver");
        QTest::addColumn<PersonalAssetGenerationStatus>("atEnd");
        using Generation = PersonalAssetGenerationStatus;
        QTest::newRow("polls ran out") << "timeout" << true << Generation::generated;
        QTest::newRow("reply unreadable") << "unsupported_remote_status" << true << Generation::generated;
        QTest::newRow("observation stopped on an unreadable reply")
            << "observation_unsupportedRemoteStatus" << true << Generation::generated;
        QTest::newRow("reply of another task") << "ownership_mismatch" << true << Generation::generated;
        QTest::newRow("polls ran out, then it failed") << "timeout" << true << Generation::failed;
        QTest::newRow("no supervisor") << "task_supervisor_unavailable" << false << Generation::generated;
        QTest::newRow("observation left") << "observation_detached" << false << Generation::generated;
    }
    void aStoppedObservationIsFollowedOn() {
        QFETCH(QString, stage);
        QFETCH(bool, handedOver);
        QFETCH(PersonalAssetGenerationStatus, atEnd);
        // Built by hand and not with make(), because two controllers have to share one service,
        // one keeper and one follow function while each has its own waiter.
        service = std::make_shared<ScriptedImageService>();
        service->state = genState(6, atEnd);
        const auto keeper = std::make_shared<UserTaskKeeper>(nullptr, QString());
        QList<UserTaskKeeper::Kept> followed;
        SharedPromise<bool> ended;
        // Records what it is asked to follow and returns a task that ends when the test completes
        // the promise. It refers to locals of this test, so it must not be used after the test has
        // returned.
        const UserTaskKeeper::Follow follow = [&followed, &ended](UserTaskKeeper::Kept task) {
            followed << task;
            return genFollowEnd(ended.future());
        };
        FakeWaiter first;
        FakeWaiter second;
        const QList<std::shared_ptr<PersonalAssetImageGenerationController>> editors{
            std::make_shared<PersonalAssetImageGenerationController>(service, kGenAsset, clock, first.function(),
                                                                     nullptr, keeper, follow),
            std::make_shared<PersonalAssetImageGenerationController>(service, kGenAsset, clock, second.function(),
                                                                     nullptr, keeper, follow)};
        PersonalAssetTaskProgress stopped = genProgress(Status::unknown);
        stopped.stage = stage;
        // Each editor observes first and is stopped afterwards, since starting the observation
        // replaces the waiter's promise.
        for (const auto& editor : editors) {
            editor->adoptTask(genTask(Status::running));
            QCoro::Task<std::optional<PersonalAssetState>> observing = editor->observe();
            (editor == editors.first() ? first : second).end.complete(stopped);
            QCOMPARE(test::await(std::move(observing)), std::optional<PersonalAssetState>());
            QCOMPARE(editor->state().phase, Phase::awaitingConfirmation);
            QCOMPARE(editor->isFollowedOn(), handedOver);
        }
        // Both editors handed over the same task, yet the follow function ran once: the second
        // joined the following already going on.
        QCOMPARE(followed.size(), handedOver ? 1 : 0);
        if (!handedOver)
            return;
        // The asset id comes first, then the task id.
        QCOMPARE(followed.first(), (UserTaskKeeper::Kept{kGenAsset, 77}));
        QCOMPARE(genThrown(editors.first()->quote(2, 5)),
                 QStringLiteral("StateError: Personal asset image task is not ready for generation"));
        // Both editors wait before the following ends, so one completion has to reach the two of
        // them.
        QCoro::Task<std::optional<PersonalAssetState>> firstFollow = editors.first()->awaitFollowedOn();
        QCoro::Task<std::optional<PersonalAssetState>> secondFollow = editors.last()->awaitFollowedOn();
        // The following ends with true in the successful and the failed row alike. What became of
        // the task is therefore read from the asset's state, whose generation status is atEnd.
        ended.complete(true);
        const bool success = atEnd == PersonalAssetGenerationStatus::generated;
        const std::optional<PersonalAssetState> shown =
            success ? std::optional<PersonalAssetState>(service->state) : std::nullopt;
        // A failed generation yields no state, although the service has one to give.
        QCOMPARE(test::await(std::move(firstFollow)), shown);
        QCOMPARE(test::await(std::move(secondFollow)), shown);
        for (const auto& editor : editors) {
            QCOMPARE(editor->state().phase, success ? Phase::completed : Phase::failed);
            QCOMPARE(editor->state().taskStatus(), std::optional<Status>(success ? Status::success : Status::failed));
            // The end of the following releases the task, so the editor no longer counts it as
            // followed.
            QVERIFY(!editor->isFollowedOn());
        }
    }

    // With no task there is nothing to apply the progress to; neither the status nor the message
    // "x" may leave a trace in the state.
    void progressWithoutTaskIsIgnored() {
        auto controller = make();
        const auto before = controller->state();
        controller->applyProgress(genProgress(Status::running, QStringLiteral("x")));
        QCOMPARE(controller->state(), before);
    }

    void reloadTakesTheNewStatus_data() {
        QTest::addColumn<Status>("status");
        QTest::addColumn<Phase>("phase");
        QTest::newRow("success") << Status::success << Phase::completed;
        QTest::newRow("running") << Status::running << Phase::running;
        QTest::newRow("still failed") << Status::failed << Phase::failed;
        QTest::newRow("unknown") << Status::unknown << Phase::awaitingConfirmation;
    }
    void reloadTakesTheNewStatus() {
        QFETCH(Status, status);
        QFETCH(Phase, phase);
        auto controller = make();
        // Adopting a failed task is enough of a setup: reloading needs neither loaded models nor a
        // quote.
        controller->adoptTask(genTask(Status::failed));
        service->progress.taskId = 77;
        service->progress.taskStatus = status;
        service->progress.newImageUrl = QStringLiteral("http://img/new.png");
        service->progress.newSourceRevision = 9;
        const auto progress = test::await(controller->reloadTask());
        QCOMPARE(progress, service->progress);
        QCOMPARE(service->calls.last(), QStringLiteral("reload 41 task 77"));
        QCOMPARE(controller->state().phase, phase);
        // The stored task differs from the adopted one in its status alone. The new image address
        // and revision are handed to the caller in the returned progress and are not part of the
        // task.
        auto expected = genTask(status);
        QCOMPARE(controller->state().task, std::optional<PersonalAssetImageTask>(expected));
    }

    // The task keeps its failed status when the reload itself fails. As reloading is allowed for a
    // failed task only, this is what lets the user try again.
    void reloadFailureIsStored() {
        auto controller = make();
        controller->adoptTask(genTask(Status::failed));
        service->failNext = InvalidResponseFailure(QStringLiteral("returned taskId 5 for requested task 77"));
        QCOMPARE(genThrown(controller->reloadTask()), QStringLiteral("returned taskId 5 for requested task 77"));
        QCOMPARE(controller->state().phase, Phase::failed);
        QCOMPARE(controller->state().taskStatus(), std::optional<Status>(Status::failed));
    }

    // Loading models sets the phase to idle even while a task is running. Readiness has to look at
    // the task's status as well, or the idle phase would let a second generation start beside the
    // first.
    void loadModelsOverAnAdoptedTaskKeepsItsStatus() {
        auto controller = make();
        controller->adoptTask(genTask(Status::running));
        test::await(controller->loadModels());
        QCOMPARE(controller->state().phase, Phase::idle);
        QCOMPARE(controller->state().taskStatus(), std::optional<Status>(Status::running));
        QCOMPARE(genThrown(controller->quote(2, 5)),
                 QStringLiteral("StateError: Personal asset image task is not ready for generation"));
    }

    // The rows give the order of the label rules: busy comes before everything, and an uncertain
    // status before the phase. The label and the enabled flag are separate results, so a row may
    // show one text both pressable and not, as "ready" and "submitting" do.
    void generateButton_data() {
        QTest::addColumn<bool>("controller");
        QTest::addColumn<bool>("busy");
        QTest::addColumn<Phase>("phase");
        QTest::addColumn<std::optional<Status>>("task");
        QTest::addColumn<bool>("shown");
        QTest::addColumn<PersonalAssetGenerationStatus>("shownStatus");
        QTest::addColumn<bool>("models");
        QTest::addColumn<QString>("label");
        QTest::addColumn<bool>("enabled");
        using G = PersonalAssetGenerationStatus;
        const auto none = std::optional<Status>();
        QTest::newRow("ready") << true << false << Phase::idle << none << true << G::generated << true << "生成图片"
                               << true;
        QTest::newRow("busy wins") << true << true << Phase::failed << std::optional(Status::failed) << true
                                   << G::generated << true << "处理中" << false;
        QTest::newRow("unknown task") << true << false << Phase::idle << std::optional(Status::unknown) << true
                                      << G::generated << true << "状态确认中" << false;
        QTest::newRow("awaiting confirmation") << true << false << Phase::awaitingConfirmation << none << true
                                               << G::generated << true << "状态确认中" << false;
        QTest::newRow("failed task reloads") << true << false << Phase::failed << std::optional(Status::failed) << true
                                             << G::failed << true << "重新加载" << true;
        QTest::newRow("running phase") << true << false << Phase::running << std::optional(Status::running) << true
                                       << G::running << true << "生成中" << false;
        QTest::newRow("queued task, idle phase") << true << false << Phase::idle << std::optional(Status::queued)
                                                 << true << G::queued << true << "生成中" << false;
        // The label follows the asset's shown state, but the enabled flag does not: with no task
        // of its own the controller still allows a press here.
        QTest::newRow("shown state running, no task")
            << true << false << Phase::idle << none << true << G::running << true << "生成中" << true;
        // The phase is failed, yet the button offers a new generation and no reload, in line with
        // reloadTask() refusing a cancelled task.
        QTest::newRow("cancelled falls to generate")
            << true << false << Phase::failed << std::optional(Status::cancelled) << true << G::generated << true
            << "生成图片" << true;
        QTest::newRow("submitting") << true << false << Phase::submitting << none << true << G::generated << true
                                    << "生成图片" << false;
        QTest::newRow("no shown state") << true << false << Phase::idle << none << false << G::generated << true
                                        << "生成图片" << false;
        QTest::newRow("no models") << true << false << Phase::idle << none << true << G::generated << false
                                   << "生成图片" << false;
        QTest::newRow("no controller") << false << false << Phase::idle << none << true << G::generated << true
                                       << "生成图片" << false;
    }
    void generateButton() {
        QFETCH(bool, controller);
        QFETCH(bool, busy);
        QFETCH(Phase, phase);
        QFETCH(std::optional<Status>, task);
        QFETCH(bool, shown);
        QFETCH(PersonalAssetGenerationStatus, shownStatus);
        QFETCH(bool, models);
        QFETCH(QString, label);
        QFETCH(bool, enabled);
        PersonalAssetImageGenerationState generation;
        generation.phase = phase;
        if (task)
            generation.task = genTask(*task);
        // The single option is disabled on purpose. The button is still enabled in the "ready"
        // row, so the rule asks for a non-empty list and not for a usable model.
        if (models)
            generation.modelOptions = {genOption(301, false)};
        const PersonalAssetState state = genState(5, shownStatus);
        PersonalAssetGenerationControlsInput input;
        // The input holds plain pointers, with null for a missing controller or shown state. Both
        // objects are locals declared before it and outlive the calls below.
        input.generation = controller ? &generation : nullptr;
        input.busy = busy;
        input.shownState = shown ? &state : nullptr;
        QCOMPARE(personalAssetGenerateButtonLabel(input), label);
        QCOMPARE(personalAssetGenerateButtonEnabled(input), enabled);
        // Busy plays no part in this answer: in the "busy wins" row it is true while the button is
        // disabled. An empty task compares unequal to failed, and a null generation gives false.
        QCOMPARE(personalAssetGeneratePressReloads(input.generation), controller && task == Status::failed);
    }

    // The menu drops disabled options and keeps the order of the rest, so 303 stays ahead of 301.
    // Its value is the selected model when that is enabled, otherwise the first entry.
    void modelMenu() {
        PersonalAssetImageGenerationState generation;
        generation.modelOptions = {genOption(302, false), genOption(303, true), genOption(301, true)};
        QCOMPARE(personalAssetModelMenuEntries(generation), (QList{genOption(303, true), genOption(301, true)}));
        QCOMPARE(personalAssetModelMenuValue(generation), std::optional<qint64>(303));
        generation.selectedModelId = 301;
        QCOMPARE(personalAssetModelMenuValue(generation), std::optional<qint64>(301));
        // The selection points to a disabled model, which is not in the menu, so the value falls
        // back to 303.
        generation.selectedModelId = 302;
        QCOMPARE(personalAssetModelMenuValue(generation), std::optional<qint64>(303));
        // With no enabled option left there is no entry to fall back on, and the value is empty
        // even though 302 is still selected.
        generation.modelOptions = {genOption(302, false)};
        QVERIFY(personalAssetModelMenuEntries(generation).isEmpty());
        QCOMPARE(personalAssetModelMenuValue(generation), std::optional<qint64>());
        // The 12 is the quote's totalCredits.
        QCOMPARE(personalAssetGenerationConfirmText(genQuote()), QStringLiteral("本次预计消耗 12 积分。"));
    }
};

MZ_TEST(PersonalAssetImageGenerationTest)
#include "PersonalAssetImageGenerationTest.moc"
