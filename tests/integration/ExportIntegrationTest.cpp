// The export of the preview step in the shipped app against the stand-in: the priced export posted once and
// waited for, the reuse of finished cuts, refused and lost submissions, the batch's endings, a batch that outlives
// the project's page or the process, and the same through step 4's export dialog.
#include "ExportApp.h"
#include "StandinFaults.h"
#include "StandinServer.h"
#include "StoryboardBoardApp.h"
#include "routes/BalanceRoutes.h"
#include "routes/PreviewRoutes.h"
#include "routes/PricingRoutes.h"
#include "support/Running.h"
#include "support/TestSupport.h"

#include "core/async/Detached.h"
#include "core/network/ApiClient.h"
#include "core/network/NetworkProviders.h"
#include "design/AppToastQueue.h"
#include "features/workbench/core/api/WorkbenchStepMembers.h"
#include "features/workbench/operations/pricing/WorkbenchQuoteProviders.h"
#include "features/workbench/operations/scheduler/WorkbenchTaskScheduler.h"
#include "features/workbench/operations/tasks/PaidSubmission.h"
#include "features/workbench/page/WorkbenchPageActions.h"
#include "features/workbench/preview/data/ExportQuoteProviders.h"

#include <nlohmann/json.hpp>

#include <QSignalSpy>

using namespace mz;
using namespace mz::test;
using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;

class ExportIntegrationTest : public QObject {
    Q_OBJECT

private slots:
    // One press, or a second while the first runs: one quote, one creation, the wait, "导出完成", the points
    // charged once.
    void aPricedExportPostsOnceAndFinishes_data() {
        QTest::addColumn<int>("presses");
        QTest::newRow("one press") << 1;
        QTest::newRow("two presses") << 2;
    }
    void aPricedExportPostsOnceAndFinishes() {
        QFETCH(int, presses);
        ExportApp app;
        QVERIFY(app.openOnPreview());
        app.selectFirstOnly();
        const qint64 before = app.balance();
        for (int press = 0; press < presses; ++press)
            app.press();
        QVERIFY(app.drive([&] { return app.state().exporting; }));
        QVERIFY(app.pressSettled());
        QCOMPARE(app.creations(), 1);
        QVERIFY(app.state().exportCompleted);
        QCOMPARE(app.state().notice, QStringLiteral("导出完成"));
        QVERIFY(app.balance() < before);
        QCOMPARE(int(standinExportCreations(app.server).size()), 1);
        QCOMPARE(app.balance(), before - standinExportCreations(app.server)[0]["charged"].get<qint64>());
        // The same episodes again reuse the finished cut: nothing is posted or charged.
        const qint64 after = app.balance();
        app.controller()->publish(app.state().copyWith({.exportCompleted = false}));
        app.press();
        QVERIFY(app.drive([&] { return app.state().notice == QStringLiteral("已复用现有成片"); }));
        QVERIFY(app.pressSettled());
        QCOMPARE(app.creations(), 1);
        QCOMPARE(app.balance(), after);
        // The success dialog shows it (no toast while the dialog is up).
        QVERIFY(app.state().exportCompleted);
        QCOMPARE(app.state().notice, QStringLiteral("已复用现有成片"));
    }

    // The service refuses the quote's token at the creation: spent by another submission or expired by its own
    // clock, it is "导出报价已变化，请重新确认"; points that fell short since the quote are the service's words.
    // Nothing is charged, and the next quote is a new one.
    void tokenRefusals_data() {
        QTest::addColumn<QString>("refusal");
        QTest::addColumn<QString>("message");
        QTest::newRow("spent") << QStringLiteral("spent") << QStringLiteral("导出报价已变化，请重新确认");
        QTest::newRow("expired") << QStringLiteral("expired") << QStringLiteral("导出报价已变化，请重新确认");
        QTest::newRow("points short") << QStringLiteral("pointsShort") << QStringLiteral("积分不足，请充值后再导出");
    }
    void tokenRefusals() {
        QFETCH(QString, refusal);
        QFETCH(QString, message);
        ExportApp app;
        QVERIFY(app.openOnPreview());
        app.selectFirstOnly();
        const PricingOperationRequest request = buildExportPricingRequest(app.projectId, app.state().previewEpisodes);
        const WorkbenchExportQuote first = await(app.quoteOf(request));
        QVERIFY(first.pointQuoteToken);
        bool found = false;
        for (auto& quote : app.server.store().table("pricing_quotes"))
            if (quote["pointQuoteToken"] == first.pointQuoteToken->toStdString()) {
                // The stand-in spends a token only under its own quote's key, so another use is marked.
                if (refusal == QLatin1String("spent"))
                    quote["usedBy"] = "another-submission";
                if (refusal == QLatin1String("expired"))
                    quote["pointQuoteExpiresAt"] = 1;
                found = true;
            }
        QVERIFY(found);
        if (refusal == QLatin1String("pointsShort"))
            standinSetBalance(app.server, app.userId.toLongLong(), 1);
        const qint64 before = app.balance();
        auto result = app.exportNow();
        QVERIFY(app.drive([&] { return result->done; }, 5s));
        QCOMPARE(result->value->status, WorkbenchCommandStatus::failed);
        QCOMPARE(result->value->message, std::optional<QString>(message));
        QVERIFY(app.toasts.contains(message));
        QCOMPARE(app.creations(), 1);
        QVERIFY(!app.state().exporting);
        QCOMPARE(app.state().busy, WorkbenchBusy::none);
        QCOMPARE(app.balance(), before);
        QCOMPARE(int(standinExportCreations(app.server).size()), 0);
        // Funded again, so that the new quote can be given.
        standinSetBalance(app.server, app.userId.toLongLong(), 100000);
        const WorkbenchExportQuote renewed = await(app.quoteOf(request));
        QVERIFY(renewed.pointQuoteToken != first.pointQuoteToken);
        QVERIFY(renewed.clientMutationId != first.clientMutationId);
    }

    void shortPointsRefuseWithoutPosting() {
        ExportApp app;
        QVERIFY(app.openOnPreview());
        app.selectFirstOnly();
        standinSetBalance(app.server, app.userId.toLongLong(), 0);
        app.press();
        QVERIFY(app.drive([&] { return app.toasts.contains(QStringLiteral("当前导出报价不可提交")); }));
        QCOMPARE(app.creations(), 0);
        QVERIFY(!app.state().exporting);
    }

    // The creation's reply is lost after the service made the batch: the same creation again finds it.
    void aLostCreationReplyChargesOnce() {
        ExportApp app;
        QVERIFY(app.openOnPreview());
        app.selectFirstOnly();
        StandinFault fault;
        fault.dropReply = true;
        app.server.faults().push("POST", app.exportsPath(), fault);
        const qint64 before = app.balance();
        auto press = app.exportNow();
        QVERIFY(app.drive([&] { return press->done; }, 5s));
        QCOMPARE(press->value->status, WorkbenchCommandStatus::applied);
        QCOMPARE(app.creations(), 2);
        QCOMPARE(int(standinExportCreations(app.server).size()), 1);
        QCOMPARE(app.balance(), before - standinExportCreations(app.server)[0]["charged"].get<qint64>());
        QVERIFY(app.state().exportCompleted);
        QVERIFY(!app.toasts.join(QLatin1Char('|')).contains(QStringLiteral("失败")));
    }

    void batchEndings_data() {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QString>("notice");
        QTest::addColumn<bool>("completed");
        QTest::newRow("failed") << "failed"
                                << "合成服务繁忙" << false;
        QTest::newRow("cancelled") << "cancelled"
                                   << "导出已取消" << false;
        QTest::newRow("partial") << "partial"
                                 << "部分分集导出完成，失败分集可重试：第2集导出失败" << false;
        QTest::newRow("partial without episodes") << "partialWithoutEpisodes"
                                                  << "部分分集导出完成，失败分集可重试：第1集、第2集导出失败" << false;
    }
    void batchEndings() {
        QFETCH(QString, script);
        QFETCH(QString, notice);
        QFETCH(bool, completed);
        ExportApp app;
        StandinExportSettings settings;
        settings.script = script;
        standinSetExportSettings(app.server, settings);
        QVERIFY(app.openOnPreview());
        auto press = app.exportNow();
        QVERIFY(app.drive([&] { return press->done; }, 5s));
        QVERIFY(app.drive([&] { return app.toasts.contains(notice); }));
        QCOMPARE(app.state().exportCompleted, completed);
        QVERIFY(!app.state().exporting);
        QCOMPARE(app.state().busy, WorkbenchBusy::none);
    }

    // Reads of the batch that fail say nothing of it: the wait goes on and ends with the batch. A batch that
    // outlasts the priced run's time limit is told as news, never as a failure or a finished export.
    void batchReadsThatSayNothing_data() {
        QTest::addColumn<QString>("script");
        QTest::addColumn<int>("failingReads");
        QTest::addColumn<QString>("notice");
        QTest::newRow("reads fail, then the batch ends") << "all" << 6 << "导出完成";
        QTest::newRow("still running at the run's limit") << "stuck" << 0 << "导出仍在处理中，请稍后返回查看";
    }
    void batchReadsThatSayNothing() {
        QFETCH(QString, script);
        QFETCH(int, failingReads);
        QFETCH(QString, notice);
        ExportApp app;
        StandinExportSettings settings;
        settings.script = script;
        standinSetExportSettings(app.server, settings);
        QVERIFY(app.openOnPreview());
        app.selectFirstOnly();
        auto press = app.exportNow();
        QVERIFY(app.drive([&] { return int(standinExportCreations(app.server).size()) == 1; }));
        const QString batch = app.exportsPath() + QLatin1Char('/') +
                              QString::number(standinExportCreations(app.server)[0]["exportBatchId"].get<qint64>());
        StandinFault failing;
        failing.status = 500;
        if (failingReads > 0)
            app.server.faults().push("GET", batch, failing, failingReads);
        QVERIFY(app.drive([&] { return press->done; }, 30s, 400));
        const bool finished = script == QLatin1String("all");
        QCOMPARE(press->value->status, finished ? WorkbenchCommandStatus::applied : WorkbenchCommandStatus::cancelled);
        QCOMPARE(app.server.faults().pending("GET", batch), 0);
        QVERIFY(app.pressSettled());
        // The finished dialog keeps its notice; any other is toasted (and then let go).
        if (finished)
            QCOMPARE(app.state().notice, notice);
        QCOMPARE(app.state().exportCompleted, finished);
        QVERIFY(!app.state().exporting);
        QCOMPARE(app.state().busy, WorkbenchBusy::none);
        // The finished dialog shows a finished export; the rest is a toast.
        if (!finished)
            QVERIFY(app.drive([&] { return app.tonedToasts.contains(QStringLiteral("info:") + notice); }));
        QVERIFY(!app.toasts.join(QLatin1Char('|')).contains(QStringLiteral("失败")));
        QCOMPARE(int(standinExportCreations(app.server).size()), 1);
    }

    // A batch watched again after a restart that is still running after the last of its 120 reads (30 s apart) is
    // told as news.
    void aWatchedBatchStillRunningAfterItsLastRead() {
        ExportApp app;
        StandinExportSettings settings;
        settings.script = QStringLiteral("stuck");
        standinSetExportSettings(app.server, settings);
        QVERIFY(app.openOnPreview());
        const qint64 batchId = standinStartExportBatch(app.server, app.userId.toLongLong(), app.projectId, app.copyId,
                                                       {app.state().previewEpisodes[0].episodeId});
        const QString batch = app.exportsPath() + QLatin1Char('/') + QString::number(batchId);
        app.restart();
        app.open(app.projectId);
        QVERIFY(app.drive([&] { return app.page() && app.page()->phase() == QLatin1String("ready"); }));
        QVERIFY(app.drive([&] { return app.state().exporting; }));
        QVERIFY(app.drive([&] { return !app.state().exporting; }, 30s, 400));
        QCOMPARE(app.count("GET", batch), 120);
        QVERIFY(!app.state().exportCompleted);
        QCOMPARE(app.state().busy, WorkbenchBusy::none);
        QVERIFY(
            app.drive([&] { return app.tonedToasts.contains(QStringLiteral("info:导出仍在处理中，请稍后返回查看")); }));
    }

    // "导出视频" shows the quote of the previewed episode; confirm closes the dialog, posts one creation, the overlay
    // runs, then "导出成功" with the points charged once. The same episode again reuses the cut, charging nothing.
    void theDialogExportsOnceThenReuses() {
        ExportApp app;
        QVERIFY(app.openOnPreview());
        const qint64 before = app.balance();
        QVERIFY(app.openDialog());
        QVERIFY2(app.quoteLine().startsWith(QStringLiteral("预计消耗 ")), qPrintable(app.quoteLine()));
        QCOMPARE(app.confirmLabel(), QStringLiteral("确认导出"));
        app.shot(QStringLiteral("export-dialog-in-app.png"));
        QVERIFY(app.confirm());
        QVERIFY(app.drive([&] { return app.overlayShown(); }));
        app.shot(QStringLiteral("export-dialog-composing.png"));
        QVERIFY(app.pressSettled());
        QVERIFY(app.drive([&] { return app.finishedTitle() == QStringLiteral("导出成功"); }));
        QCOMPARE(app.creations(), 1);
        QCOMPARE(int(standinExportCreations(app.server).size()), 1);
        QCOMPARE(app.balance(), before - standinExportCreations(app.server)[0]["charged"].get<qint64>());
        QVERIFY(app.balance() < before);
        QCOMPARE(app.keysOf(app.exportsPath()), app.keysOf(app.exportsPath() + QStringLiteral("/quote")).mid(0, 1));
        app.shot(QStringLiteral("export-dialog-finished.png"));
        app.click(app.item(QStringLiteral("workbench-export-finished-close")));
        QVERIFY(app.drive([&] { return app.finishedTitle().isEmpty(); }));
        const qint64 after = app.balance();
        QVERIFY(app.openDialog());
        QVERIFY(app.drive([&] { return app.quoteLine() == QStringLiteral("复用已有成片，无需消耗积分"); }));
        QVERIFY(app.confirm());
        QVERIFY(app.drive([&] { return app.finishedTitle() == QStringLiteral("导出成功"); }));
        QVERIFY(app.pressSettled());
        QCOMPARE(app.state().notice, QStringLiteral("已复用现有成片"));
        QCOMPARE(app.creations(), 1);
        QCOMPARE(app.balance(), after);
    }

    // Confirmed in the dialog while the service holds every balance read: the export's end is told and the press is
    // over without waiting for the balance, which is still asked for (the clock stands still while the stand-in
    // holds an answer, so nothing times out).
    void heldBalanceReadsHoldNoExportResult_data() {
        QTest::addColumn<QString>("ending");
        QTest::addColumn<QString>("toast");
        QTest::newRow("done") << QStringLiteral("done") << QString();
        QTest::newRow("failed") << QStringLiteral("failed") << QStringLiteral("合成服务繁忙");
        QTest::newRow("quote spent") << QStringLiteral("spent") << QStringLiteral("导出报价已变化，请重新确认");
    }
    void heldBalanceReadsHoldNoExportResult() {
        QFETCH(QString, ending);
        QFETCH(QString, toast);
        ExportApp app;
        if (ending == QLatin1String("failed")) {
            StandinExportSettings settings;
            settings.script = ending;
            standinSetExportSettings(app.server, settings);
        }
        QVERIFY(app.openOnPreview());
        QVERIFY(app.openDialog());
        if (ending == QLatin1String("spent"))
            for (auto& quote : app.server.store().table("pricing_quotes"))
                if (!quote["usedBy"].is_string())
                    quote["usedBy"] = "another-submission";
        const QString balance = QStringLiteral("/api/mobile/user/balance");
        const int reads = app.count("GET", balance);
        StandinFault held;
        held.delay = 600s;
        app.server.faults().push("GET", balance, held, 100);
        QVERIFY(app.confirm());
        QVERIFY(app.pressSettled());
        if (toast.isEmpty())
            QVERIFY(app.drive([&] { return app.finishedTitle() == QStringLiteral("导出成功"); }));
        else
            QVERIFY2(app.drive([&] { return app.toasts.contains(toast); }), qPrintable(app.toasts.join(u'|')));
        QCOMPARE(app.creations(), 1);
        // The balance is read in the background after the result: on a slow machine it may still be on its way.
        QVERIFY(app.drive([&] { return app.count("GET", balance) > reads && app.server.heldAnswers() > 0; }));
    }

    // Short points: the quote line says the service's refusal and confirm stays off.
    void aRefusedQuoteSaysWhyInTheDialog() {
        ExportApp app;
        QVERIFY(app.openOnPreview());
        standinSetBalance(app.server, app.userId.toLongLong(), 0);
        QVERIFY(app.openDialogUntil([&] { return app.quoteLine() == QStringLiteral("当前导出报价不可提交"); }));
        QVERIFY(!app.confirmEnabled());
        QCOMPARE(app.creations(), 0);
        // A row's change reaches the state's options of that episode number only.
        const QList<ExportEpisodeOption> before = app.state().previewEpisodes;
        QVERIFY(before.size() >= 2);
        QQuickItem* second =
            app.item(QStringLiteral("workbench-export-episode-") + QString::number(before[1].episodeNo));
        const bool ticked = second->property("selected").toBool();
        app.click(second);
        QVERIFY(app.drive([&] { return second->property("selected").toBool() != ticked; }));
        QVERIFY(app.drive([&] { return app.state().previewEpisodes[1].selected == !ticked; }));
        app.click(second);
        QVERIFY(app.drive([&] { return app.state().previewEpisodes[1].selected == ticked; }));
        QCOMPARE(app.state().previewEpisodes[0], before[0]);
    }

    // A submission whose quote is not the selection's, cannot be paid, or is about to expire is refused without a
    // request.
    void submissionRefusals_data() {
        QTest::addColumn<QString>("quote");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("noticed");
        QTest::newRow("other episodes") << "otherEpisodes"
                                        << "导出报价与当前选择不一致" << true;
        QTest::newRow("not payable") << "notPayable"
                                     << "当前导出报价不可提交" << false;
        QTest::newRow("about to expire") << "expiring"
                                         << "导出报价已变化，请重新确认" << true;
        // What a dialog sends for a kept creation, when nothing is kept (any more): no price the user did not see.
        QTest::newRow("no quote, nothing kept") << "none"
                                                << "导出报价已变化，请重新确认" << true;
    }
    void submissionRefusals() {
        QFETCH(QString, quote);
        QFETCH(QString, message);
        QFETCH(bool, noticed);
        ExportApp app;
        QVERIFY(app.openOnPreview());
        app.selectFirstOnly();
        const QList<ExportEpisodeOption> options = app.state().previewEpisodes;
        WorkbenchExportQuote shown = await(app.quoteOf(buildExportPricingRequest(app.projectId, options)));
        if (quote == QLatin1String("otherEpisodes"))
            shown.episodeIds.append(options[1].episodeId);
        if (quote == QLatin1String("notPayable"))
            shown.canSubmit = false;
        if (quote == QLatin1String("expiring"))
            shown.pointQuoteExpiresAt = app.clock.now() + 20s;
        const std::optional<WorkbenchExportQuote> sent =
            quote == QLatin1String("none") ? std::nullopt : std::optional(shown);
        const int quoted = app.quotes();
        QSignalSpy published(app.controller().get(), &WorkbenchController::projectionPublished);
        const WorkbenchCommandResult<> result =
            await(app.controller()->exportController()->exportEpisodes(ExportSubmission{options, sent, false}));
        QCOMPARE(result.status, WorkbenchCommandStatus::blocked);
        QCOMPARE(result.reason, std::optional(WorkbenchCommandReason::validation));
        QCOMPARE(result.message, std::optional(message));
        QCOMPARE(!published.isEmpty(), noticed);
        QCOMPARE(app.creations(), 0);
        QCOMPARE(app.quotes(), quoted);
        QVERIFY(!app.state().exporting);
    }

    // Every episode chosen in the dialog (select-all reaches the state's options): a partial batch is a warning
    // naming the failed episode and a failed one says the service's words; neither opens "导出成功".
    void dialogEndings_data() {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QString>("toast");
        // A warning, not a success.
        QTest::newRow("partial") << "partial"
                                 << "warning:部分分集导出完成，失败分集可重试：第2集导出失败";
        // The command's failure is the page's result toast, in the error tone.
        QTest::newRow("failed") << "failed"
                                << "error:合成服务繁忙";
    }
    void dialogEndings() {
        QFETCH(QString, script);
        QFETCH(QString, toast);
        ExportApp app;
        StandinExportSettings settings;
        settings.script = script;
        standinSetExportSettings(app.server, settings);
        QVERIFY(app.openOnPreview());
        QVERIFY(app.openDialog());
        QVERIFY(app.selectAllInDialog());
        QVERIFY(app.drive([&] { return app.confirmEnabled(); }));
        QVERIFY(app.confirm());
        QVERIFY(app.pressSettled());
        QVERIFY2(app.drive([&] { return app.tonedToasts.contains(toast); }),
                 qPrintable(app.tonedToasts.join(QLatin1Char('|'))));
        QVERIFY(app.finishedTitle().isEmpty());
        QVERIFY(!app.state().exportCompleted);
        QCOMPARE(app.creations(), 1);
    }

    // A quote whose token is about to expire is fetched again before confirm acts, and the export spends the new
    // one.
    void aQuoteNearExpiryIsFetchedAgain() {
        ExportApp app;
        StandinPricingSettings pricing;
        pricing.expiresInSeconds = 50;
        standinSetPricing(app.server, pricing);
        QVERIFY(app.openOnPreview());
        QVERIFY(app.openDialog());
        const int quoted = app.quotes();
        QVERIFY(quoted >= 1);
        standinSetPricing(app.server, StandinPricingSettings());
        // Inside the pricing margin the quote is asked for again and confirm waits for it.
        app.clock.advance(25s);
        QVERIFY(app.drive([&] { return app.quotes() == quoted + 1 && app.confirmEnabled(); }));
        QVERIFY(app.confirm());
        QVERIFY(app.pressSettled());
        QCOMPARE(app.creations(), 1);
        QCOMPARE(app.keysOf(app.exportsPath()),
                 app.keysOf(app.exportsPath() + QStringLiteral("/quote")).mid(quoted, 1));
        QVERIFY(app.state().exportCompleted);
    }

    // The creation's reply is lost or unreadable after the service took it: its outcome is unknown, never a failure.
    // The same creation goes again with the same key and token, charging once; when no reply can be read at all,
    // the batch the service runs is found and waited for. The dialog's export ends as a success.
    void anUnknownCreationOutcomeSettlesWithTheSameKey_data() {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<int>("faults");
        QTest::addColumn<bool>("noneRead");
        QTest::newRow("dropped once") << QStringLiteral("dropped") << 1 << false;
        QTest::newRow("unreadable once") << QStringLiteral("unreadable") << 1 << false;
        // More than the client's resends and its API client's retries together.
        QTest::newRow("every reply lost") << QStringLiteral("dropped") << 30 << true;
        QTest::newRow("every reply unreadable") << QStringLiteral("unreadable") << 30 << true;
    }
    void anUnknownCreationOutcomeSettlesWithTheSameKey() {
        QFETCH(QString, reply);
        QFETCH(int, faults);
        QFETCH(bool, noneRead);
        ExportApp app;
        StandinExportSettings settings;
        settings.readsToFinish = 2;
        standinSetExportSettings(app.server, settings);
        QVERIFY(app.openOnPreview());
        StandinFault fault;
        fault.dropReply = reply == QLatin1String("dropped");
        fault.malformedBody = reply == QLatin1String("unreadable");
        app.server.faults().push("POST", app.exportsPath(), fault, faults);
        const qint64 before = app.balance();
        const int activeReads = app.count("GET", app.exportsPath() + QStringLiteral("/active"));
        QVERIFY(app.openDialog());
        QVERIFY(app.confirm());
        QVERIFY(app.drive([&] { return app.overlayShown(); }));
        QVERIFY(app.pressSettled());
        // No reply read: the batch the service runs for the episodes is the one watched.
        QCOMPARE(app.count("GET", app.exportsPath() + QStringLiteral("/active")) > activeReads, noneRead);
        QCOMPARE(app.server.faults().pending("POST", app.exportsPath()) > 0, noneRead);
        const QStringList keys = app.keysOf(app.exportsPath());
        QVERIFY(keys.size() >= 2);
        QCOMPARE(keys, QStringList(keys.size(), keys[0]));
        QCOMPARE(int(standinExportCreations(app.server).size()), 1);
        QCOMPARE(standinExportCreations(app.server)[0]["clientMutationId"].get<std::string>(), keys[0].toStdString());
        QCOMPARE(app.balance(), before - standinExportCreations(app.server)[0]["charged"].get<qint64>());
        QVERIFY(app.drive([&] { return app.finishedTitle() == QStringLiteral("导出成功"); }));
        QVERIFY(app.state().exportCompleted);
        QVERIFY2(!app.toasts.join(QLatin1Char('|')).contains(QStringLiteral("失败")),
                 qPrintable(app.toasts.join(QLatin1Char('|'))));
    }

    // A quote's token is spent by the creation it went with, whatever the batch then does: after a failed batch
    // the dialog shows a new quote, and the next confirm sends its new key and token, never the spent ones.
    void aSpentQuoteIsNeverSentAgain() {
        ExportApp app;
        StandinExportSettings settings;
        settings.script = QStringLiteral("failed");
        standinSetExportSettings(app.server, settings);
        QVERIFY(app.openOnPreview());
        QVERIFY(app.openDialog());
        QVERIFY(app.confirm());
        QVERIFY(app.pressSettled());
        QVERIFY(app.drive([&] { return app.toasts.contains(QStringLiteral("合成服务繁忙")); }));
        const int quoted = app.quotes();
        standinSetExportSettings(app.server, StandinExportSettings());
        QVERIFY(app.openDialog());
        QVERIFY(app.quotes() > quoted);
        QVERIFY(app.confirm());
        QVERIFY(app.pressSettled());
        QVERIFY(app.drive([&] { return app.finishedTitle() == QStringLiteral("导出成功"); }));
        const QStringList keys = app.keysOf(app.exportsPath());
        QCOMPARE(keys.size(), 2);
        QVERIFY(keys[0] != keys[1]);
        const QList<StandinRequest> sent = app.server.requestLog().matching("POST", app.exportsPath());
        QVERIFY(sent[0].json().value("pointQuoteToken", std::string()) !=
                sent[1].json().value("pointQuoteToken", std::string()));
        QVERIFY(!app.toasts.contains(QStringLiteral("导出报价已变化，请重新确认")));
        QCOMPARE(int(standinExportCreations(app.server).size()), 2);
    }

    // A creation of all episodes whose every answer was lost is kept unsettled: an export of any of its episodes
    // (here the first alone) is refused with the reason instead of a new price, from the dialog and from the page's
    // action; the same episodes again send the kept creation, and the service holds one batch.
    void anUnsettledCreationGuardsEveryOverlappingEpisode() {
        ExportApp app;
        StandinExportSettings settings;
        settings.readsToFinish = 2;
        standinSetExportSettings(app.server, settings);
        QVERIFY(app.openOnPreview());
        const qint64 before = app.balance();
        const QString active = app.exportsPath() + QStringLiteral("/active");
        QVERIFY(app.openDialog());
        QVERIFY(app.selectAllInDialog());
        QVERIFY(app.drive([&] { return app.confirmEnabled(); }));
        StandinFault dropped;
        dropped.dropReply = true;
        app.server.faults().push("POST", app.exportsPath(), dropped, 30);
        StandinFault unreadable;
        unreadable.status = 503;
        app.server.faults().push("GET", active, unreadable, 30);
        QVERIFY(app.confirm());
        QVERIFY(app.pressSettled());
        const QString running = QStringLiteral("导出仍在处理中，请稍后返回查看");
        QVERIFY(app.drive([&] { return app.tonedToasts.contains(QStringLiteral("info:") + running); }));
        app.server.faults().clear();
        const QStringList kept = app.keysOf(app.exportsPath());
        QVERIFY(!kept.isEmpty());
        // The first episode alone: no new price, nothing to confirm.
        app.selectFirstOnly();
        QVERIFY2(app.openDialogUntil([&] { return app.quoteLine() == running; }), qPrintable(app.quoteLine()));
        QVERIFY(!app.confirmEnabled());
        app.click(app.item(QStringLiteral("workbench-export-cancel")));
        QVERIFY(app.drive([&] { return app.item(QStringLiteral("workbench-export-confirm")) == nullptr; }));
        app.press();
        QVERIFY(app.drive([&] { return app.state().notice == running; }));
        QVERIFY(app.pressSettled());
        QCOMPARE(app.keysOf(app.exportsPath()), kept);
        // All the episodes again: the kept creation goes out once more and names its batch.
        QVERIFY(app.openDialogUntil([&] { return app.quoteLine() == running; }));
        QVERIFY(app.selectAllInDialog());
        QVERIFY(app.drive([&] { return app.confirmEnabled(); }));
        QVERIFY(app.confirm());
        QVERIFY(app.pressSettled());
        QVERIFY2(app.drive([&] { return app.finishedTitle() == QStringLiteral("导出成功"); }),
                 qPrintable(app.tonedToasts.join(QLatin1Char('|'))));
        const QStringList keys = app.keysOf(app.exportsPath());
        QCOMPARE(keys, QStringList(keys.size(), kept[0]));
        QCOMPARE(int(standinExportCreations(app.server).size()), 1);
        QCOMPARE(app.balance(), before - standinExportCreations(app.server)[0]["charged"].get<qint64>());
    }

    // A kept creation that no running batch covers when the project opens again goes out again under its key: one the
    // service took (its batch ended meanwhile) is answered with that batch, even after its token expired; one that
    // never reached it is made once, or refused when its token expired meanwhile, which prices the episodes afresh.
    // Either way the key is let go, nothing is bought twice, and an overlapping selection is priced (or reused)
    // instead of being told to come back later. A project that moved to another copy meanwhile changes nothing: the
    // creation goes again to the copy it was first sent to.
    void aKeptCreationWithoutARunningBatchIsSentAgainOnOpen_data() {
        QTest::addColumn<bool>("reached");
        QTest::addColumn<bool>("expired");
        QTest::addColumn<bool>("switched");
        QTest::newRow("taken, its batch ended") << true << false << false;
        QTest::newRow("taken, its batch ended, its token expired since") << true << true << false;
        QTest::newRow("taken, its batch ended, the project moved to another copy since") << true << false << true;
        QTest::newRow("never reached the service") << false << false << false;
        QTest::newRow("never reached the service, its token expired since") << false << true << false;
        QTest::newRow("never reached the service, the project moved to another copy since") << false << false << true;
    }
    void aKeptCreationWithoutARunningBatchIsSentAgainOnOpen() {
        QFETCH(bool, reached);
        QFETCH(bool, expired);
        QFETCH(bool, switched);
        ExportApp app;
        QVERIFY(app.openOnPreview());
        const qint64 before = app.balance();
        const QString active = app.exportsPath() + QStringLiteral("/active");
        QVERIFY(app.openDialog());
        QVERIFY(app.selectAllInDialog());
        QVERIFY(app.drive([&] { return app.confirmEnabled(); }));
        StandinFault lost;
        (reached ? lost.dropReply : lost.dropConnection) = true;
        app.server.faults().push("POST", app.exportsPath(), lost, 30);
        StandinFault unreadable;
        unreadable.status = 503;
        app.server.faults().push("GET", active, unreadable, 30);
        QVERIFY(app.confirm());
        QVERIFY(app.pressSettled());
        const QString running = QStringLiteral("导出仍在处理中，请稍后返回查看");
        QVERIFY(app.drive([&] { return app.tonedToasts.contains(QStringLiteral("info:") + running); }));
        app.server.faults().clear();
        QCOMPARE(int(standinExportCreations(app.server).size()), reached ? 1 : 0);
        QCOMPARE(app.scope().read(paidSubmissionProvider)->unsettledTargets().size(), 1);
        if (reached) {
            // A read of the batch advances it to its end: it ended while nobody here watched it.
            const qint64 batch = standinExportCreations(app.server)[0]["exportBatchId"].get<qint64>();
            const HttpResponse read = await(app.scope()
                                                .read(apiClientProvider)
                                                ->get(app.exportsPath() + QLatin1Char('/') + QString::number(batch)));
            QCOMPARE(read.statusCode, 200);
        }
        // Another copy of the same episodes becomes the project's current one: its exports path would take the kept
        // key and token as a creation of its own.
        qint64 other = 0;
        if (switched) {
            StandinWorkbench workbench(app.server.store());
            const Json script = (*workbench.copy(app.projectId, app.copyId))["scriptData"];
            const Json& added =
                workbench.addCopy(app.projectId, Json{{"isStoryboardGenerated", true}, {"scriptData", script}});
            other = added["scriptCopyId"].get<qint64>();
            Json* project = workbench.project(app.projectId);
            (*project)["currentScriptCopyId"] = other;
            StandinWorkbench::touch(*project);
        }
        const QString otherExports = QStringLiteral("/api/mobile/v2/workbench/projects/%1/script-copies/%2/exports")
                                         .arg(app.projectId)
                                         .arg(other);
        app.quit();
        // Closed for longer than the kept token lives.
        if (expired)
            app.clock.advance(std::chrono::seconds(StandinPricingSettings().expiresInSeconds + 60));
        app.restart();
        app.recordToasts();
        app.open(app.projectId);
        QVERIFY(app.drive([&] { return app.page() && app.page()->phase() == QLatin1String("ready"); }));
        const std::shared_ptr<PaidSubmission> paid = app.scope().read(paidSubmissionProvider);
        QVERIFY2(app.drive([&] { return paid->unsettledTargets().isEmpty(); }, 1s),
                 qPrintable(paid->unsettledTargets().join(QLatin1Char('|'))));
        QVERIFY(app.finished());
        if (switched) {
            // The new copy's active batch was read, and its exports path was sent nothing.
            QVERIFY(app.count("GET", otherExports + QStringLiteral("/active")) > 0);
            QCOMPARE(app.count("POST", otherExports), 0);
            const QStringList keys = app.keysOf(app.exportsPath());
            QVERIFY(keys.size() >= 2);
            QCOMPARE(keys, QStringList(keys.size(), keys[0]));
            QCOMPARE(int(standinExportCreations(app.server).size()), 1);
            QCOMPARE(standinExportCreations(app.server)[0]["copyId"].get<qint64>(), app.copyId);
        }
        // The service refuses only a token it never took a creation under.
        const bool made = reached || !expired;
        QCOMPARE(int(standinExportCreations(app.server).size()), made ? 1 : 0);
        QCOMPARE(app.balance(),
                 made ? before - standinExportCreations(app.server)[0]["charged"].get<qint64>() : before);
        if (made) {
            // The export the user asked for before has ended: it is said once, and put away as any success is.
            QVERIFY(app.drive([&] { return app.finishedTitle() == QStringLiteral("导出成功"); }));
            app.click(app.item(QStringLiteral("workbench-export-finished-close")));
            QVERIFY(app.drive([&] { return app.finishedTitle().isEmpty(); }));
        } else {
            QVERIFY(app.finishedTitle().isEmpty());
            // Nothing was made: the user is asked to confirm a new price.
            QVERIFY2(app.drive([&] { return app.toasts.contains(QStringLiteral("导出报价已变化，请重新确认")); }),
                     qPrintable(app.toasts.join(QLatin1Char('|'))));
        }
        QVERIFY2(!app.toasts.join(QLatin1Char('|')).contains(QStringLiteral("失败")),
                 qPrintable(app.toasts.join(QLatin1Char('|'))));
        // The selection below is of the copy the creation went to.
        if (switched)
            return;
        const WorkbenchStepSwitch moved = await(app.page()->switchStep(WorkbenchStep::preview));
        QVERIFY(moved.moved);
        QVERIFY(app.drive([&] { return !app.state().previewEpisodes.isEmpty() && app.idle(); }));
        // The first episode alone overlaps the kept set: it is reused when the batch made it, else priced afresh.
        const int creations = app.creations();
        app.selectFirstOnly();
        QVERIFY2(app.openDialog(), qPrintable(app.quoteLine()));
        if (made)
            QCOMPARE(app.quoteLine(), QStringLiteral("复用已有成片，无需消耗积分"));
        else
            QVERIFY2(app.quoteLine().startsWith(QStringLiteral("预计消耗 ")), qPrintable(app.quoteLine()));
        QCOMPARE(app.confirmLabel(), QStringLiteral("确认导出"));
        QCOMPARE(app.creations(), creations);
        QVERIFY2(!app.toasts.join(QLatin1Char('|')).contains(QStringLiteral("失败")),
                 qPrintable(app.toasts.join(QLatin1Char('|'))));
    }

    // Two kept creations of the project, of one episode each, that never reached the service: both go again when
    // the project opens, one after the other, each made once.
    void everyKeptCreationOfTheProjectIsSentAgainOnOpen() {
        ExportApp app;
        QVERIFY(app.openOnPreview());
        const qint64 before = app.balance();
        const QString active = app.exportsPath() + QStringLiteral("/active");
        QVERIFY(app.state().previewEpisodes.size() >= 2);
        for (int only = 0; only < 2; ++only) {
            QVERIFY(app.openDialog());
            // The dialog's rows choose this episode alone.
            const QList<ExportEpisodeOption> shown = app.state().previewEpisodes;
            for (int i = 0; i < shown.size(); ++i) {
                const QString key = QStringLiteral("workbench-export-episode-") + QString::number(shown[i].episodeNo);
                QVERIFY(app.item(key));
                if (app.item(key)->property("selected").toBool() != (i == only))
                    app.click(app.item(key));
                QVERIFY(app.drive([&] { return app.item(key)->property("selected").toBool() == (i == only); }));
            }
            QVERIFY2(app.drive([&] { return app.confirmEnabled(); }), qPrintable(app.quoteLine()));
            StandinFault lost;
            lost.dropConnection = true;
            app.server.faults().push("POST", app.exportsPath(), lost, 30);
            StandinFault unreadable;
            unreadable.status = 503;
            app.server.faults().push("GET", active, unreadable, 30);
            QVERIFY(app.confirm());
            QVERIFY(app.pressSettled());
            app.server.faults().clear();
            QCOMPARE(app.scope().read(paidSubmissionProvider)->unsettledTargets().size(), only + 1);
        }
        QCOMPARE(int(standinExportCreations(app.server).size()), 0);
        app.restart();
        app.recordToasts();
        app.open(app.projectId);
        QVERIFY(app.drive([&] { return app.page() && app.page()->phase() == QLatin1String("ready"); }));
        const std::shared_ptr<PaidSubmission> paid = app.scope().read(paidSubmissionProvider);
        QVERIFY2(app.drive([&] { return paid->unsettledTargets().isEmpty(); }, 1s),
                 qPrintable(paid->unsettledTargets().join(QLatin1Char('|'))));
        QVERIFY(app.finished());
        const nlohmann::ordered_json& made = standinExportCreations(app.server);
        QCOMPARE(int(made.size()), 2);
        QCOMPARE(app.balance(), before - made[0]["charged"].get<qint64>() - made[1]["charged"].get<qint64>());
        // The last one's end is what the user sees; neither is said to have failed.
        QVERIFY2(app.drive([&] { return app.finishedTitle() == QStringLiteral("导出成功"); }),
                 qPrintable(app.state().notice));
        QCOMPARE(app.state().notice, QStringLiteral("导出完成"));
        QVERIFY2(!app.toasts.join(QLatin1Char('|')).contains(QStringLiteral("失败")),
                 qPrintable(app.toasts.join(QLatin1Char('|'))));
    }

    // The dialog says that the kept creation of its episodes is still being processed; a road that finds what the
    // creation bought lets its key go while the dialog is open: the dialog asks the price again and shows it (or
    // the reuse) without reopening, and a confirm spends that price, never one the user was not shown.
    void aKeptCreationSettledWhileTheDialogIsOpenIsPricedAgain() {
        ExportApp app;
        QVERIFY(app.openOnPreview());
        const QString active = app.exportsPath() + QStringLiteral("/active");
        QVERIFY(app.openDialog());
        QVERIFY(app.selectAllInDialog());
        QVERIFY(app.drive([&] { return app.confirmEnabled(); }));
        StandinFault dropped;
        dropped.dropReply = true;
        app.server.faults().push("POST", app.exportsPath(), dropped, 30);
        StandinFault unreadable;
        unreadable.status = 503;
        app.server.faults().push("GET", active, unreadable, 30);
        QVERIFY(app.confirm());
        QVERIFY(app.pressSettled());
        const QString running = QStringLiteral("导出仍在处理中，请稍后返回查看");
        QVERIFY(app.drive([&] { return app.tonedToasts.contains(QStringLiteral("info:") + running); }));
        app.server.faults().clear();
        QVERIFY(app.openDialogUntil([&] { return app.quoteLine() == running; }));
        // The kept creation's own episodes: confirm would send it again.
        QVERIFY(app.selectAllInDialog());
        QVERIFY(app.drive([&] { return app.quoteLine() == running && app.confirmEnabled(); }));
        // The selection's quote has arrived: nothing but the settling is left to bring the dialog news.
        QVERIFY(app.drive([&] { return app.idle(); }, 0ms));
        const std::shared_ptr<PaidSubmission> paid = app.scope().read(paidSubmissionProvider);
        const QStringList targets = paid->unsettledTargets();
        QCOMPARE(targets.size(), 1);
        const int quoted = app.quotes();
        const int created = app.creations();
        runDetached(QStringLiteral("test.settle"), PaidSubmission::settle(paid, targets[0]));
        QVERIFY(app.drive([&] { return paid->unsettledTargets().isEmpty(); }, 0ms));
        // The clock stands still: only the settling can bring the new price, not a quote renewed near its expiry.
        QVERIFY2(app.drive(
                     [&] {
                         return app.quoteLine() != running && app.quoteLine() != QStringLiteral("正在获取导出报价") &&
                                app.confirmLabel() == QStringLiteral("确认导出") && app.confirmEnabled();
                     },
                     0ms),
                 qPrintable(app.quoteLine()));
        QVERIFY(app.quotes() > quoted);
        QCOMPARE(app.creations(), created);
    }

    // After a restart the reads of the project's active batch keep failing: after the first few the user is told
    // that the export's progress cannot be confirmed yet, the project's episodes stay guarded (the dialog offers no
    // price, the page's action is refused), and the reads go on until one answers: the batch is then watched to
    // its end, and the service holds one batch.
    void aResumeWhoseReadsFailSaysSoAndKeepsTheEpisodesGuarded() {
        ExportApp app;
        StandinExportSettings settings;
        settings.readsToFinish = 3;
        standinSetExportSettings(app.server, settings);
        QVERIFY(app.openOnPreview());
        app.selectFirstOnly();
        auto press = app.exportNow();
        QVERIFY(app.drive([&] { return int(standinExportCreations(app.server).size()) == 1; }));
        app.restart();
        const QString active = app.exportsPath() + QStringLiteral("/active");
        StandinFault refused;
        refused.status = 503;
        app.server.faults().push("GET", active, refused, 1000);
        app.open(app.projectId);
        QVERIFY(app.drive([&] { return app.page() && app.page()->phase() == QLatin1String("ready"); }));
        const QString unconfirmed = QStringLiteral("导出进度暂时无法确认，稍后将自动重试");
        // Four reads 30 s apart, each with the API client's own retries.
        QVERIFY2(app.drive([&] { return app.tonedToasts.contains(QStringLiteral("info:") + unconfirmed); }, 1s, 400),
                 qPrintable(app.tonedToasts.join(QLatin1Char('|'))));
        QVERIFY(!app.state().exporting);
        const WorkbenchStepSwitch moved = await(app.page()->switchStep(WorkbenchStep::preview));
        QVERIFY(moved.moved);
        QVERIFY(app.drive([&] { return !app.state().previewEpisodes.isEmpty() && app.idle(); }));
        app.selectFirstOnly();
        QVERIFY2(app.openDialogUntil([&] { return app.quoteLine() == unconfirmed; }), qPrintable(app.quoteLine()));
        QVERIFY(!app.confirmEnabled());
        app.click(app.item(QStringLiteral("workbench-export-cancel")));
        QVERIFY(app.drive([&] { return app.item(QStringLiteral("workbench-export-confirm")) == nullptr; }));
        const int creations = app.creations();
        app.press();
        QVERIFY(app.drive([&] { return app.state().notice == unconfirmed; }));
        QVERIFY(app.pressSettled());
        QCOMPARE(app.creations(), creations);
        // The service answers again: the batch is found and watched to its end.
        app.server.faults().clear();
        QVERIFY(app.drive([&] { return app.state().exporting; }, 1s, 400));
        QVERIFY(app.finished());
        QVERIFY(app.state().exportCompleted);
        QCOMPARE(int(standinExportCreations(app.server).size()), 1);
        QVERIFY2(!app.toasts.join(QLatin1Char('|')).contains(QStringLiteral("失败")),
                 qPrintable(app.toasts.join(QLatin1Char('|'))));
        Q_UNUSED(press);
    }

    // Before confirm the dialog names the chosen episodes without a video: those with a shot that has none on one
    // line, those without any shot on another (the service decides what it renders of them); a choice of whole
    // episodes says nothing. The videos are the stand-in's: every shot of the first episode has one, of the second
    // when it is filled.
    void theDialogNamesEpisodesWithShotsWithoutVideo_data() {
        QTest::addColumn<bool>("emptyEpisode");
        QTest::addColumn<bool>("secondFilled");
        QTest::addColumn<QString>("named");
        QTest::addColumn<QString>("shotless");
        QTest::newRow("a shot without video") << false << false << QStringLiteral("第2集") << QString();
        QTest::newRow("an episode without shots") << true << true << QString() << QStringLiteral("第3集");
        QTest::newRow("both") << true << false << QStringLiteral("第2集") << QStringLiteral("第3集");
        QTest::newRow("every shot with a video") << false << true << QString() << QString();
    }
    void theDialogNamesEpisodesWithShotsWithoutVideo() {
        QFETCH(bool, emptyEpisode);
        QFETCH(bool, secondFilled);
        QFETCH(QString, named);
        QFETCH(QString, shotless);
        ExportApp app;
        nlohmann::ordered_json* copy = StandinWorkbench(app.server.store()).copy(app.projectId, app.copyId);
        QVERIFY(copy);
        nlohmann::ordered_json& episodes = (*copy)["scriptData"]["episodes"];
        QCOMPARE(int(episodes.size()), 2);
        const qint64 first = episodes[0]["episodeId"].get<qint64>();
        const qint64 second = episodes[1]["episodeId"].get<qint64>();
        if (emptyEpisode)
            episodes.push_back(nlohmann::ordered_json{{"episodeId", app.server.store().nextId()},
                                                      {"episodeNo", 3},
                                                      {"title", "尾声"},
                                                      {"summary", "灯塔亮了。"},
                                                      {"shots", nlohmann::ordered_json::array()}});
        // The stand-in makes the copy's storyboards at their first listing: listed once, then given their videos.
        const HttpResponse listed = await(app.scope().read(apiClientProvider)->get(app.base()));
        QCOMPARE(listed.statusCode, 200);
        int filled = 0;
        for (nlohmann::ordered_json& record : app.server.store().table("workbench_storyboards")) {
            if (record["_copyId"] != app.copyId)
                continue;
            const qint64 episode = record["episodeId"].get<qint64>();
            if (episode != first && !(secondFilled && episode == second))
                continue;
            record["status"] = "done";
            record["videoUrl"] =
                "/standin/videos/storyboard-" + std::to_string(record["storyboardId"].get<qint64>()) + "-v1.mp4";
            ++filled;
        }
        QCOMPARE(filled, secondFilled ? 4 : 2);
        QVERIFY(app.openOnPreview());
        QCOMPARE(int(app.state().previewEpisodes.size()), emptyEpisode ? 3 : 2);
        QVERIFY(app.openDialogUntil([&] { return app.item(QStringLiteral("workbench-export-confirm")) != nullptr; }));
        QVERIFY(app.selectAllInDialog());
        const auto line = [&app](const QString& name) {
            QQuickItem* shown = app.item(name);
            return shown && shown->isVisible() ? shown->property("text").toString() : QString();
        };
        const QString expected = named.isEmpty() ? QString() : QStringLiteral("以下分集有分镜暂无视频：") + named;
        const QString expectedShotless =
            shotless.isEmpty() ? QString() : QStringLiteral("以下分集暂无分镜：") + shotless;
        const QString missing = QStringLiteral("workbench-export-missing-video");
        const QString noShots = QStringLiteral("workbench-export-no-shots");
        QVERIFY2(
            app.drive([&] { return line(missing) == expected && line(noShots) == expectedShotless && app.idle(); }),
            qPrintable(line(missing) + QLatin1Char('|') + line(noShots)));
        if (!named.isEmpty() || !shotless.isEmpty())
            app.shot(QStringLiteral("export-dialog-missing-video-%1.png")
                         .arg(QString(QTest::currentDataTag()).replace(u' ', u'-')));
    }

    // The shipped quote lookups fill what a key leaves out: a batch key without script version reads it from the
    // copy detail, one without copy reads the project's current copy, a shot key without versions reads them from
    // the storyboard detail; each is priced with the service's values, not refused.
    void theShippedQuoteLookupsFillTheKey_data() {
        QTest::addColumn<QString>("key");
        QTest::newRow("batch without script version") << QStringLiteral("noVersion");
        QTest::newRow("batch without copy") << QStringLiteral("noCopy");
        QTest::newRow("shot without versions") << QStringLiteral("shot");
    }
    void theShippedQuoteLookupsFillTheKey() {
        QFETCH(QString, key);
        ExportApp app;
        std::optional<PricingOperationSession> session;
        if (key == QLatin1String("shot")) {
            QVERIFY(app.openOnPreview());
            Json* record = nullptr;
            for (Json& row : app.server.store().table("workbench_storyboards"))
                if (!record && row["_projectId"] == app.projectId)
                    record = &row;
            QVERIFY(record);
            // Versions no default would give, so the scope shows they were read.
            (*record)["contentVersion"] = 7;
            (*record)["promptVersion"] = 5;
            const Json stored = *record;
            ShotVideoQuoteKey shot;
            shot.projectId = app.projectId;
            shot.scriptCopyId = app.copyId;
            shot.storyboardId = stored["storyboardId"].get<qint64>();
            session.emplace(await(app.shotSessionOf(shot)));
            const Json scope = app.lastQuoteScope();
            QCOMPARE(scope["type"].get<std::string>(), std::string("storyboard_video"));
            QCOMPARE(scope["storyboardId"].get<qint64>(), shot.storyboardId);
            QCOMPARE(scope["contentVersion"].get<qint64>(), qint64(7));
            QCOMPARE(scope["promptVersion"].get<qint64>(), qint64(5));
            QVERIFY(scope["resolvedReferenceImagesHash"] == stored["resolvedReferenceImagesHash"]);
            QCOMPARE(int(scope["resolvedReferenceImagesHash"].get<std::string>().size()), 64);
        } else {
            // A version no default would give, so the scope shows the copy's own was read.
            Json* copy = StandinWorkbench(app.server.store()).copy(app.projectId, app.copyId);
            QVERIFY(copy);
            (*copy)["scriptVersion"] = 9;
            AssetImageQuoteKey asset;
            asset.kind = WorkbenchAssetKind::character;
            asset.projectId = app.projectId;
            if (key == QLatin1String("noVersion"))
                asset.scriptCopyId = app.copyId;
            asset.batch = true;
            session.emplace(await(app.sessionOf(asset)));
            const Json scope = app.lastQuoteScope();
            QCOMPARE(scope["type"].get<std::string>(), std::string("asset_image_batch"));
            QCOMPARE(scope["scriptCopyId"].get<qint64>(), app.copyId);
            QCOMPARE(scope["scriptVersion"].get<qint64>(), qint64(9));
        }
        QVERIFY(session && !session->pointQuoteToken().isEmpty());
    }

    // A batch found again after a restart that ends partly names the failed episodes it knows by their number, and
    // never an episode it has no number for (its id is no number).
    void aResumedPartialBatchNamesOnlyTheEpisodesItKnows_data() {
        QTest::addColumn<QList<int>>("episodes");
        QTest::addColumn<QString>("notice");
        // Positions among the project's episodes; -1 is an episode the client has no option for.
        QTest::newRow("the second failed")
            << QList<int>{0, 1} << QStringLiteral("部分分集导出完成，失败分集可重试：第2集导出失败");
        QTest::newRow("the second and an unknown one failed")
            << QList<int>{0, 1, -1} << QStringLiteral("部分分集导出完成，失败分集可重试：第2集导出失败");
        QTest::newRow("only an unknown one failed")
            << QList<int>{0, -1} << QStringLiteral("部分分集导出完成，失败分集可重试");
    }
    void aResumedPartialBatchNamesOnlyTheEpisodesItKnows() {
        QFETCH(QList<int>, episodes);
        QFETCH(QString, notice);
        ExportApp app;
        StandinExportSettings settings;
        settings.script = QStringLiteral("partial");
        settings.readsToFinish = 2;
        standinSetExportSettings(app.server, settings);
        QVERIFY(app.openOnPreview());
        const QList<ExportEpisodeOption> options = app.state().previewEpisodes;
        QVERIFY(options.size() >= 2);
        QList<qint64> ids;
        for (const int at : episodes)
            ids.append(at < 0 ? options.last().episodeId + 9000 : options[at].episodeId);
        standinStartExportBatch(app.server, app.userId.toLongLong(), app.projectId, app.copyId, ids);
        app.restart();
        app.open(app.projectId);
        QVERIFY(app.drive([&] { return app.page() && app.page()->phase() == QLatin1String("ready"); }));
        QVERIFY(app.drive([&] { return app.state().exporting; }));
        QVERIFY(app.finished());
        const auto partialToasts = [&] {
            QStringList shown;
            for (const QString& toast : app.tonedToasts)
                if (toast.contains(QStringLiteral("部分分集导出完成")))
                    shown.append(toast);
            return shown;
        };
        QVERIFY2(app.drive([&] { return !partialToasts().isEmpty(); }),
                 qPrintable(app.tonedToasts.join(QLatin1Char('|'))));
        QCOMPARE(partialToasts(), QStringList{QStringLiteral("warning:") + notice});
        QVERIFY(!app.state().exportCompleted);
    }

    // Leaving the project while its export runs and opening it again brings the overlay back, then the end, once.
    void leavingMidExportAndComingBackShowsTheOverlay() {
        ExportApp app;
        StandinExportSettings settings;
        settings.readsToFinish = 3;
        standinSetExportSettings(app.server, settings);
        QVERIFY(app.openOnPreview());
        QVERIFY(app.openDialog());
        QVERIFY(app.confirm());
        QVERIFY(app.drive([&] { return int(standinExportCreations(app.server).size()) == 1 && app.overlayShown(); }));
        app.router()->go(QStringLiteral("/"));
        QVERIFY(app.drive([&] { return app.router()->currentLocation() == QStringLiteral("/"); }));
        QVERIFY(!app.overlayShown());
        app.open(app.projectId);
        QVERIFY(app.drive([&] { return app.page() && app.page()->phase() == QLatin1String("ready"); }));
        QVERIFY(app.drive([&] { return app.overlayShown(); }));
        QVERIFY(app.finished());
        QVERIFY(app.drive([&] { return app.finishedTitle() == QStringLiteral("导出成功"); }));
        QCOMPARE(int(standinExportCreations(app.server).size()), 1);
        QVERIFY(!app.toasts.join(QLatin1Char('|')).contains(QStringLiteral("失败")));
    }

    // The process ends while the batch runs: the next run opens the project under the overlay and shows the end.
    void aRestartBringsTheWaitBack() {
        ExportApp app;
        StandinExportSettings settings;
        settings.readsToFinish = 3;
        standinSetExportSettings(app.server, settings);
        QVERIFY(app.openOnPreview());
        app.selectFirstOnly();
        auto press = app.exportNow();
        QVERIFY(app.drive([&] { return int(standinExportCreations(app.server).size()) == 1; }));
        app.restart();
        app.open(app.projectId);
        QVERIFY(app.drive([&] { return app.page() && app.page()->phase() == QLatin1String("ready"); }));
        QVERIFY(app.drive([&] { return app.state().exporting; }));
        QVERIFY(app.finished());
        QVERIFY(app.state().exportCompleted);
        QCOMPARE(int(standinExportCreations(app.server).size()), 1);
        Q_UNUSED(press);
    }
};

MZ_TEST(ExportIntegrationTest)
#include "ExportIntegrationTest.moc"
