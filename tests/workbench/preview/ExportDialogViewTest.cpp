// "导出视频" as step 4 shows it, over the real dialog model and the scope's quote family: the quote line of each
// quote state, the confirm label and its rules, the selection going to the export commands, one submission per
// request, the quote fetched again before its token enters the pricing margin, the keyboard, wide and narrow.
#include "support/QuickScene.h"
#include "support/TestSupport.h"

#include "account/ViewTestSupport.h"
#include "core/async/ManualClock.h"
#include "core/result/AppFailure.h"
#include "core/scope/PlatformProviders.h"
#include "features/workbench/preview/data/ExportQuoteProviders.h"
#include "features/workbench/preview/data/WorkbenchExportQuote.h"
#include "features/workbench/preview/ui/ExportDialogModel.h"

#include <qcoro/qcorosignal.h>

using namespace mz;
using namespace mz::test;
using namespace std::chrono_literals;

// Drives the export dialog's QML scene over a real ExportDialogModel, with the quote provider
// replaced so that m_answer decides what a request gets. A test sets m_answer and then calls
// open(), which loads the scene, feeds the model and opens the dialog; what the dialog sends out
// lands in the recording lists through the callbacks set by feed(). Time comes from a ManualClock,
// so a quote nears its expiry only when a test advances it. Submissions stay pending until m_gate
// is released. init() builds these objects anew for each test, and cleanup() ends pending work,
// tears them down in order and fails on leftover warnings.
Q_DECLARE_METATYPE(QList<mz::ExportEpisodeOption>)

// Holds a submission until the test lets it end.
class SubmissionGate : public QObject {
    Q_OBJECT
signals:
    // An emission resumes the submissions waiting at that moment and is not remembered, so it must
    // come after the submission has started waiting.
    void released();
};

namespace {

using QuoteState = AsyncValue<WorkbenchExportQuote>;

ExportEpisodeOption optionOf(qint64 id, int no, const QString& title, bool selected) {
    ExportEpisodeOption option;
    option.episodeId = id;
    option.episodeNo = no;
    option.title = title;
    option.selected = selected;
    return option;
}

// Only the first episode starts out selected, so the first request is for id 11 alone and costs 30
// credits.
QList<ExportEpisodeOption> threeOptions() {
    return {optionOf(11, 1, QStringLiteral("相遇"), true), optionOf(12, 2, QStringLiteral("回信"), false),
            optionOf(13, 3, QStringLiteral("重逢"), false)};
}

// A quote of the request's episodes: "generate" items, or reuse for the ids in `reused`.
WorkbenchExportQuote quoteFor(const PricingOperationRequest& request, TimePoint expiresAt, QList<qint64> reused = {},
                              bool canSubmit = true) {
    WorkbenchExportQuote quote;
    // The ids are copied from the request, so the quote matches the selection unless a test
    // changes them afterwards.
    quote.episodeIds = request.episodeIds();
    quote.clientMutationId = QStringLiteral("quote-key");
    quote.pricingVersion = QStringLiteral("v1");
    quote.canSubmit = canSubmit;
    for (const qint64 id : quote.episodeIds) {
        WorkbenchExportQuoteItem item;
        item.episodeId = id;
        item.durationSeconds = 15;
        if (reused.contains(id)) {
            item.action = WorkbenchExportQuoteAction::reuse;
            // Gives a reused item a nonzero export id of its own: episode 11 gets 111.
            item.exportId = id + 100;
        } else {
            item.unitPrice = 2;
            // 30 is 15 seconds at a unit price of 2. Only priced items add to the total, so ids 11
            // and 12 with 11 reused cost 30, and 60 with none reused.
            item.credits = 30;
            quote.totalCredits += 30;
        }
        quote.episodeItems.append(item);
    }
    // This compares counts and not ids, so `reused` must hold ids of the request without
    // duplicates.
    quote.allReuse = reused.size() == quote.episodeIds.size();
    // A quote made up of reuse alone has no token and so no expiry either.
    if (!quote.allReuse) {
        quote.pointQuoteToken = QStringLiteral("token");
        quote.pointQuoteExpiresAt = expiresAt;
    }
    return quote;
}

QuoteState errorState(std::exception_ptr error) {
    // No value is set, so this is a failure without an earlier quote to show.
    QuoteState state;
    state.kind = QuoteState::Kind::error;
    state.error = error;
    return state;
}

// As a free function taking the gate as a parameter, the coroutine keeps its own copy of the
// pointer and does not depend on a lambda's captures. The gate itself must outlive the wait.
QCoro::Task<WorkbenchCommandResult<>> heldSubmission(SubmissionGate* gate) {
    co_await qCoro(gate, &SubmissionGate::released);
    co_return WorkbenchCommandResult<>::applied();
}

} // namespace

class ExportDialogViewTest : public QObject {
    Q_OBJECT

    // What the quote family answers for a request (loading while unset); every build is counted.
    std::function<QuoteState(const PricingOperationRequest&)> m_answer;
    // Tells a test whether a new quote was asked for, and lets m_answer give the first build a
    // different answer from later ones.
    int m_builds = 0;
    std::unique_ptr<WarningCatcher> m_warnings;
    std::unique_ptr<ManualClock> m_clock;
    std::unique_ptr<Scope> m_scope;
    std::unique_ptr<QuickScene> m_scene;
    std::unique_ptr<ExportDialogModel> m_model;
    std::unique_ptr<SubmissionGate> m_gate;
    QList<ExportSubmission> m_submitted;
    QList<std::pair<int, bool>> m_picked;
    QList<bool> m_pickedAll;
    QList<AppToastMessage> m_toasts;
    // feed() reads this when it fills in the actions, so a test has to set it before open().
    bool m_submitThrows = false;

    QObject* dialog() const { return m_scene->object(QStringLiteral("workbench-export-dialog")); }
    QString text(const QString& name) const {
        QQuickItem* found = m_scene->item(name);
        // An absent item reads as empty text, so a comparison with a nonempty string also proves
        // that the item exists.
        return found ? found->property("text").toString() : QString();
    }
    QString quoteLine() const { return text(QStringLiteral("workbench-export-quote")); }
    QQuickItem* confirm() const { return m_scene->item(QStringLiteral("workbench-export-confirm")); }
    // There is no null check here or in confirmEnabled(), so the scene must be loaded first.
    QString confirmLabel() const { return confirm()->property("label").toString(); }
    bool confirmEnabled() const { return confirm()->property("hasAction").toBool(); }
    QString row(int no) const { return QStringLiteral("workbench-export-episode-") + QString::number(no); }
    bool selected(int no) const {
        QQuickItem* found = m_scene->item(row(no));
        // An absent row also gives false, so a negative check alone does not show that the row is
        // there.
        return found && found->property("selected").toBool();
    }
    TimePoint inMinutes(int minutes) const { return m_clock->now() + std::chrono::minutes(minutes); }

    void feed(std::optional<qint64> projectId, QList<ExportEpisodeOption> options) {
        ExportDialogModel::Actions actions;
        // The callbacks only record. They feed nothing back, so a changed row on screen comes from
        // the model's own copy of the options.
        actions.setEpisodeSelected = [this](int no, bool value) { m_picked.append({no, value}); };
        actions.setAllEpisodesSelected = [this](bool value) { m_pickedAll.append(value); };
        actions.toast = [this](const AppToastMessage& message) { m_toasts.append(message); };
        // With the flag set, the submit action is left empty, which stages a submission that
        // cannot start.
        if (!m_submitThrows)
            actions.submit = [this](ExportSubmission submission) {
                // The submission is recorded before the wait begins, so m_submitted shows it while
                // it is still pending.
                m_submitted.append(submission);
                return heldSubmission(m_gate.get());
            };
        m_model->setInputs(projectId, std::move(options), std::move(actions));
        m_scene->settle();
    }
    void open(QSize size, std::optional<qint64> projectId = 7, QList<ExportEpisodeOption> options = threeOptions()) {
        // The model is a required property of the root item, so it must exist before the scene
        // loads. A failed QVERIFY returns from this helper only, and the calling test carries on.
        QVERIFY(m_scene->load(
            "import QtQuick\nimport Mozhou.Workbench.Preview\n"
            "Item { id: root; required property ExportDialogModel exporter\n"
            "  ExportDialog { model: root.exporter } }\n",
            size, {{QStringLiteral("exporter"), QVariant::fromValue(static_cast<QObject*>(m_model.get()))}}));
        // The inputs go in before the dialog opens, so its first shown state already has the
        // options and their quote.
        feed(projectId, std::move(options));
        QVERIFY(openDialog());
    }
    // The dialog's own open, its entrance run on the scene's animation clock.
    bool openDialog() {
        QMetaObject::invokeMethod(dialog(), "open");
        return until([&] { return dialog()->property("opened").toBool(); });
    }
    bool closed() {
        return until([&] { return !dialog()->property("visible").toBool(); });
    }
    bool until(const std::function<bool()>& done) {
        // The condition is tested before each settle, so one that already holds costs no frames;
        // 40 rounds is the limit. It is evaluated again for the result and must therefore have no
        // side effects.
        for (int i = 0; i < 40 && !done(); ++i)
            m_scene->settle();
        return done();
    }
    // Checks that the save gave a result, not what the picture shows.
    void shoot(const QString& name) { QVERIFY(!m_scene->save(name + QStringLiteral(".png")).isEmpty()); }

private slots:
    void init() {
        // Created first so that warnings raised while the other objects are built are caught as
        // well.
        m_warnings = std::make_unique<WarningCatcher>();
        m_clock = std::make_unique<ManualClock>();
        m_builds = 0;
        m_answer = nullptr;
        m_submitThrows = false;
        m_submitted.clear();
        m_picked.clear();
        m_pickedAll.clear();
        m_toasts.clear();
        // The timers and the current time come from the same manual clock; with two sources, a
        // timer could fire while the clock still showed an earlier time.
        m_scope = std::make_unique<Scope>(std::vector<Override>{
            timerSourceProvider.overrideWithValue(static_cast<TimerSource*>(m_clock.get())),
            clockProvider.overrideWithValue(static_cast<const Clock*>(m_clock.get())),
            exportQuoteByRequestProvider.overrideWith([this](Ref&, const PricingOperationRequest& request) {
                // Counted before the answer is asked for, so m_answer sees 1 during the first
                // build.
                ++m_builds;
                // A default QuoteState is loading with no value.
                return m_answer ? m_answer(request) : QuoteState{};
            })});
        m_scene = std::make_unique<QuickScene>();
        m_model = std::make_unique<ExportDialogModel>();
        // The model is given a plain pointer to the scope, so cleanup() destroys the model first.
        m_model->setScope(m_scope.get());
        m_gate = std::make_unique<SubmissionGate>();
    }
    void cleanup() {
        // A quote rebuilt during teardown now gets the loading state and no longer runs the test's
        // lambda.
        m_answer = nullptr;
        // A submission a test left held ends here, with what it still runs after (its settle, the flag's reset).
        emit m_gate->released();
        // Lets the resumed submission finish while the model it reports to is still alive.
        processEvents();
        // Users go before what they use: the scene shows the model, and the model works on the
        // scope.
        m_scene.reset();
        m_model.reset();
        m_scope.reset();
        m_gate.reset();
        processEvents();
        // Taken after the teardown so that warnings from destruction count too. The comparison
        // comes last because a failing QCOMPARE returns at once and would skip any step after it.
        const QStringList warnings = m_warnings->take();
        m_warnings.reset();
        QCOMPARE(warnings, QStringList());
    }

    // The quote line, the confirm label and whether confirm acts, for each state of the selection's quote.
    void quoteLinesAndConfirm_data() {
        QTest::addColumn<QString>("quote");
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("label");
        // Kept apart from the label because the two do not always go together: a reloading quote
        // shows the loading label while confirm still acts.
        QTest::addColumn<bool>("enabled");
        QTest::newRow("loading") << "loading"
                                 << "正在获取导出报价"
                                 << "报价加载中…" << false;
        QTest::newRow("priced") << "priced"
                                << "预计消耗 30 积分"
                                << "确认导出" << true;
        QTest::newRow("partial reuse") << "partialReuse"
                                       << "部分分集复用，预计消耗 30 积分"
                                       << "确认导出" << true;
        // Confirm acts although this quote's canSubmit is false and it has no token, since reuse
        // alone costs no points.
        QTest::newRow("all reuse without points") << "allReuse"
                                                  << "复用已有成片，无需消耗积分"
                                                  << "确认导出" << true;
        // The line is the dialog's own wording, not the failure's message 网络连接失败.
        QTest::newRow("network failure") << "network"
                                         << "导出报价获取失败"
                                         << "确认导出" << false;
        QTest::newRow("refused") << "refused"
                                 << "当前导出报价不可提交"
                                 << "确认导出" << false;
        // The quote names episodes 11 and 12 while only 11 is selected. Its price is shown, but it
        // cannot be submitted for this selection.
        QTest::newRow("other episodes") << "otherEpisodes"
                                        << "预计消耗 30 积分"
                                        << "确认导出" << false;
        QTest::newRow("points short") << "short"
                                      << "预计消耗 30 积分"
                                      << "确认导出" << false;
        // The price stays on screen, but with 20 seconds left the token is already too near its
        // end to be used.
        QTest::newRow("about to expire") << "expiring"
                                         << "预计消耗 30 积分"
                                         << "报价加载中…" << false;
        QTest::newRow("reloading keeps the quote") << "reloading"
                                                   << "预计消耗 30 积分"
                                                   << "报价加载中…" << true;
    }
    void quoteLinesAndConfirm() {
        QFETCH(QString, quote);
        QFETCH(QString, line);
        QFETCH(QString, label);
        QFETCH(bool, enabled);
        const TimePoint later = inMinutes(10);
        const TimePoint soon = m_clock->now() + 20s;
        // The locals are captured by value because m_answer is a member and can still be called
        // after this function returns.
        m_answer = [quote, later, soon](const PricingOperationRequest& request) -> QuoteState {
            if (quote == QLatin1String("loading"))
                return QuoteState{};
            if (quote == QLatin1String("network"))
                return errorState(std::make_exception_ptr(NetworkFailure(QStringLiteral("网络连接失败"))));
            if (quote == QLatin1String("refused"))
                return errorState(std::make_exception_ptr(ValidationFailure(QStringLiteral("当前导出报价不可提交"))));
            WorkbenchExportQuote priced = quoteFor(request, quote == QLatin1String("expiring") ? soon : later);
            if (quote == QLatin1String("partialReuse")) {
                // One reused item among the priced ones (the total is the service's).
                WorkbenchExportQuoteItem reused;
                reused.episodeId = 11;
                reused.action = WorkbenchExportQuoteAction::reuse;
                reused.exportId = 5;
                // Added by hand because the request holds only episode 11: passing that id as
                // reused to quoteFor() would make the whole quote free.
                priced.episodeItems.prepend(reused);
            }
            if (quote == QLatin1String("allReuse"))
                priced = quoteFor(request, later, request.episodeIds(), false);
            if (quote == QLatin1String("otherEpisodes"))
                priced.episodeIds = {11, 12};
            if (quote == QLatin1String("short"))
                priced.canSubmit = false;
            if (quote == QLatin1String("reloading")) {
                // The kind stays loading while a value is present, which is how a reload that
                // keeps the earlier quote looks.
                QuoteState state;
                state.value = priced;
                return state;
            }
            return asyncData(priced);
        };
        open(QSize(1280, 800));
        QCOMPARE(quoteLine(), line);
        QCOMPARE(confirmLabel(), label);
        QCOMPARE(confirmEnabled(), enabled);
        if (quote == QLatin1String("priced"))
            shoot(QStringLiteral("export-dialog-1280"));
        // Calling the model directly checks that it refuses by itself and does not rely on the
        // button being disabled. It comes last because a successful call starts a submission.
        QCOMPARE(m_model->confirm(), enabled);
        QCOMPARE(m_submitted.size(), enabled ? 1 : 0);
    }

    // No options, no selection, no project, or only episodes without an id: nothing to price.
    void nothingToPrice_data() {
        // An invalid QVariant stands for no project at all, which has to stay distinct from
        // project 0.
        QTest::addColumn<QVariant>("projectId");
        QTest::addColumn<QList<ExportEpisodeOption>>("options");
        QTest::addColumn<bool>("emptyText");
        QTest::newRow("no options") << QVariant(7) << QList<ExportEpisodeOption>() << true;
        QList<ExportEpisodeOption> none = threeOptions();
        none[0].selected = false;
        QTest::newRow("none selected") << QVariant(7) << none << false;
        QTest::newRow("project 0") << QVariant(0) << threeOptions() << false;
        QTest::newRow("no project") << QVariant() << threeOptions() << false;
        // The episode is selected, so select-all is ticked, yet an id of 0 leaves nothing to ask a
        // price for.
        QTest::newRow("episode id 0") << QVariant(7) << QList<ExportEpisodeOption>{optionOf(0, 1, "序章", true)}
                                      << false;
    }
    void nothingToPrice() {
        QFETCH(QVariant, projectId);
        QFETCH(QList<ExportEpisodeOption>, options);
        QFETCH(bool, emptyText);
        // A valid answer is on hand, so a wrongly sent request would show a price and raise
        // m_builds above 0.
        m_answer = [this](const PricingOperationRequest& request) {
            return asyncData(quoteFor(request, inMinutes(10)));
        };
        open(QSize(1280, 800), projectId.isValid() ? std::optional<qint64>(projectId.toLongLong()) : std::nullopt,
             options);
        QCOMPARE(m_builds, 0);
        QCOMPARE(quoteLine(), QStringLiteral("正在获取导出报价"));
        QCOMPARE(confirmLabel(), QStringLiteral("报价加载中…"));
        QVERIFY(!confirmEnabled());
        QCOMPARE(m_scene->shown(QStringLiteral("workbench-export-empty")), emptyText);
        QQuickItem* all = m_scene->item(QStringLiteral("workbench-export-select-all"));
        QCOMPARE(all->property("rowEnabled").toBool(), !emptyText);
        // std::all_of is true for an empty range, so without the first test an empty list would
        // count as fully ticked.
        const bool allTicked =
            !options.isEmpty() &&
            std::all_of(options.begin(), options.end(), [](const ExportEpisodeOption& o) { return o.selected; });
        QCOMPARE(all->property("selected").toBool(), allTicked);
    }

    // A row's change and select-all change the dialog's copy at once (every option of that number) and go to the
    // export commands; each new selection watches its own quote.
    void selectionFollowsTheRows() {
        m_answer = [this](const PricingOperationRequest& request) {
            return asyncData(quoteFor(request, inMinutes(10)));
        };
        QList<ExportEpisodeOption> options = threeOptions();
        // This second option with number 2 shares a row name with episode 12, so one click must
        // change both.
        options.append(optionOf(14, 2, QStringLiteral("回信（续）"), false));
        open(QSize(1280, 800), 7, options);
        // The label counts options, 4, and not distinct episode numbers, of which there are 3.
        QCOMPARE(text(QStringLiteral("workbench-export-select-all-label")), QStringLiteral("全部剧集（共 4 集）"));
        QCOMPARE(text(row(1) + QStringLiteral("-label")), QStringLiteral("第 1 集 · 相遇"));
        QVERIFY(selected(1));
        QVERIFY(!selected(2));
        QCOMPARE(m_builds, 1);
        QVERIFY(m_scene->click(row(2)));
        QVERIFY(selected(2));
        // One command goes out for the number, not one for each option that carries it.
        QCOMPARE(m_picked, (QList<std::pair<int, bool>>{{2, true}}));
        QCOMPARE(m_model->options()[3].selected, true);
        QCOMPARE(m_builds, 2);
        // Ids 11, 12 and 14 are now selected, at 30 credits each.
        QCOMPARE(quoteLine(), QStringLiteral("预计消耗 90 积分"));
        // Select-all with one unselected selects all; again clears all.
        QVERIFY(m_scene->click(QStringLiteral("workbench-export-select-all")));
        QVERIFY(selected(3));
        QVERIFY(m_model->allSelected());
        QVERIFY(m_scene->click(QStringLiteral("workbench-export-select-all")));
        QVERIFY(!selected(1) && !selected(2) && !selected(3));
        QCOMPARE(m_pickedAll, (QList<bool>{true, false}));
        QVERIFY(!confirmEnabled());
        // The page's list, unchanged by value, leaves the dialog's choices; a changed one replaces them.
        feed(7, options);
        // The list just fed still has episode 1 selected. Its row staying clear shows that an
        // equal list does not undo the user's choice.
        QVERIFY(!selected(1));
        options[2].selected = true;
        feed(7, options);
        QVERIFY(selected(3));
    }

    // One confirm: the options and the quote on screen go to the command once, the dialog closes; opened again for
    // the same selection while that submission runs, it shows "提交中..." with every row disabled and a second
    // confirm does nothing.
    void oneConfirmOneSubmission() {
        m_answer = [this](const PricingOperationRequest& request) {
            return asyncData(quoteFor(request, inMinutes(10)));
        };
        open(QSize(1280, 800));
        m_scene->click(confirm());
        // The dialog closes without waiting for the submission, which is still held by the gate.
        QVERIFY(closed());
        QCOMPARE(m_submitted.size(), 1);
        QCOMPARE(m_submitted[0].options, threeOptions());
        QVERIFY(m_submitted[0].quote);
        // The quote travels with the submission, so what is sent is the quote that was on screen.
        QCOMPARE(m_submitted[0].quote->episodeIds, QList<qint64>{11});
        QVERIFY(!m_submitted[0].publishToSquare);
        QVERIFY(openDialog());
        QCOMPARE(confirmLabel(), QStringLiteral("提交中..."));
        QVERIFY(confirm()->property("loading").toBool());
        QVERIFY(!confirmEnabled());
        QVERIFY(!m_scene->item(row(1))->property("rowEnabled").toBool());
        QVERIFY(!m_scene->item(QStringLiteral("workbench-export-select-all"))->property("rowEnabled").toBool());
        // The model refuses the second attempt itself, without help from the disabled button.
        QVERIFY(!m_model->confirm());
        QCOMPARE(m_submitted.size(), 1);
        shoot(QStringLiteral("export-dialog-submitting"));
        emit m_gate->released();
        // Polled because the resumed submission needs some turns of the event loop before the
        // label changes back.
        QVERIFY(until([&] { return confirmLabel() == QStringLiteral("确认导出"); }));
        QVERIFY(confirmEnabled());
    }

    // A submission that cannot start is said as a warning; nothing is submitted.
    void aSubmissionThatCannotStartWarns() {
        m_submitThrows = true;
        m_answer = [this](const PricingOperationRequest& request) {
            return asyncData(quoteFor(request, inMinutes(10)));
        };
        open(QSize(1280, 800));
        // True here means only that the attempt was made; its failure is told by the toast.
        QVERIFY(m_model->confirm());
        QCOMPARE(m_toasts.size(), 1);
        QCOMPARE(m_toasts[0].tone, AppFeedbackTone::warning);
        QCOMPARE(m_toasts[0].message, QStringLiteral("导出提交失败，请稍后重试"));
        QVERIFY(m_submitted.isEmpty());
    }

    // A quote is fetched again as its token enters the pricing margin; confirm waits ("报价加载中…") until the new
    // one is there, and a press on the clock's edge asks for it too.
    void aQuoteNearExpiryIsFetchedAgain() {
        // The first quote, then a fetch that is still on its way (showing the previous quote meanwhile).
        const TimePoint expiry = m_clock->now() + 90s;
        m_answer = [this, expiry](const PricingOperationRequest& request) -> QuoteState {
            if (m_builds == 1)
                return asyncData(quoteFor(request, expiry));
            QuoteState state;
            // The reload carries the old quote with its old expiry, so confirm stays off. In the
            // reloading row of the table the quote has ten minutes left, and confirm acts.
            state.value = quoteFor(request, expiry);
            return state;
        };
        open(QSize(1280, 800));
        QVERIFY(confirmEnabled());
        // 31 seconds remain: no new request yet, and confirm still acts.
        m_clock->advance(59s);
        m_scene->settle();
        QCOMPARE(m_builds, 1);
        QVERIFY(confirmEnabled());
        // Exactly 30 seconds remain, which already counts as inside the margin and starts the
        // second build.
        m_clock->advance(1s);
        m_scene->settle();
        QCOMPARE(m_builds, 2);
        QCOMPARE(confirmLabel(), QStringLiteral("报价加载中…"));
        QVERIFY(!confirmEnabled());
        QVERIFY(!m_model->confirm());
        QVERIFY(m_submitted.isEmpty());
        QCOMPARE(quoteLine(), QStringLiteral("预计消耗 30 积分"));
    }

    // Tab reaches select-all and the rows with a visible ring, Space changes the focused row, Enter confirms, and
    // Escape closes.
    void keyboard() {
        m_answer = [this](const PricingOperationRequest& request) {
            return asyncData(quoteFor(request, inMinutes(10)));
        };
        open(QSize(1280, 800));
        QQuickItem* second = m_scene->item(row(2));
        // The number of Tab presses is limited, so a row that never takes focus fails the check
        // below instead of looping forever.
        for (int i = 0; i < 8 && !second->hasActiveFocus(); ++i)
            m_scene->key(Qt::Key_Tab);
        QVERIFY(second->hasActiveFocus());
        QVERIFY(second->property("visualFocus").toBool());
        m_scene->key(Qt::Key_Space);
        QVERIFY(selected(2));
        m_scene->key(Qt::Key_Return);
        QCOMPARE(m_submitted.size(), 1);
        // Episode 12 is in the quote, so Enter used the one fetched after Space changed the
        // selection.
        QCOMPARE(m_submitted[0].quote->episodeIds, (QList<qint64>{11, 12}));
        QVERIFY(closed());
        // Ends the first submission, so the reopened dialog is not in its submitting state when
        // Escape is pressed.
        emit m_gate->released();
        m_scene->settle();
        QVERIFY(openDialog());
        m_scene->key(Qt::Key_Escape);
        QVERIFY(closed());
        // Closing with Escape submits nothing: the count is still the one from Enter.
        QCOMPARE(m_submitted.size(), 1);
    }

    // Below 600 wide the compact body fills the window; from 600 the desktop body is shown.
    void compactBelow600_data() {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("compact");
        // 599 and 600 sit on either side of the limit, which itself belongs to the desktop body.
        QTest::newRow("599") << QSize(599, 844) << true;
        QTest::newRow("600") << QSize(600, 844) << false;
        QTest::newRow("390") << QSize(390, 844) << true;
    }
    void compactBelow600() {
        QFETCH(QSize, size);
        QFETCH(bool, compact);
        m_answer = [this](const PricingOperationRequest& request) {
            return asyncData(quoteFor(request, inMinutes(10)));
        };
        open(size);
        QCOMPARE(m_scene->shown(QStringLiteral("export-mobile-full-screen")), compact);
        QCOMPARE(m_scene->shown(QStringLiteral("export-desktop-body")), !compact);
        // The two bodies name their quote lines differently, while the episode rows use the same
        // names in both.
        const QString line =
            compact ? QStringLiteral("workbench-export-quote-compact") : QStringLiteral("workbench-export-quote");
        QCOMPARE(text(line), QStringLiteral("预计消耗 30 积分"));
        if (compact) {
            QQuickItem* box = m_scene->item(row(2));
            QVERIFY(box);
            // Space ticks the focused box, Enter confirms.
            for (int i = 0; i < 8 && !box->hasActiveFocus(); ++i)
                m_scene->key(Qt::Key_Tab);
            QVERIFY(box->hasActiveFocus());
            m_scene->key(Qt::Key_Space);
            QVERIFY(m_model->options()[1].selected);
            // The second Space undoes the first, so Enter submits the initial selection.
            m_scene->key(Qt::Key_Space);
            QVERIFY(!m_model->options()[1].selected);
            m_scene->key(Qt::Key_Return);
            QCOMPARE(m_submitted.size(), 1);
            QVERIFY(closed());
            // Without this the reopened dialog would still be submitting and its rows disabled.
            emit m_gate->released();
            QVERIFY(openDialog());
            // The pointer found before closing is used again, so this relies on the dialog keeping
            // its items while closed.
            m_scene->click(box);
            QVERIFY(m_model->options()[1].selected);
            QVERIFY(box->property("checked").toBool());
            // Episode 3 is still clear, so the first click selects everything and the second
            // clears it.
            m_scene->click(QStringLiteral("workbench-export-select-all-compact"));
            m_scene->click(QStringLiteral("workbench-export-select-all-compact"));
            QVERIFY(!box->property("checked").toBool());
            QCOMPARE(m_pickedAll, (QList<bool>{true, false}));
        }
        shoot(QStringLiteral("export-dialog-") + QString::number(size.width()));
    }
};

MZ_TEST(ExportDialogViewTest)
#include "ExportDialogViewTest.moc"
