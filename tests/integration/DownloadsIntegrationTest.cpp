// The per-episode download of the preview step in the shipped app against the stand-in: the copy's download list,
// the batch of tokens with its transcoding waits, each video streamed into the file the user picked, and what is
// left on disk when a dialog is cancelled, a transfer is cancelled or the connection drops.
#include "StandinFaults.h"
#include "StandinServer.h"
#include "StandinTaskEngine.h"
#include "StandinWorkbench.h"
#include "StoryboardBoardApp.h"
#include "routes/PreviewRoutes.h"
#include "routes/PricingRoutes.h"
#include "support/Running.h"
#include "support/TestSupport.h"

#include "core/network/ApiClient.h"
#include "core/network/NetworkProviders.h"
#include "core/result/AppFailure.h"
#include "core/result/Exceptions.h"
#include "design/KeyedListModel.h"
#include "features/workbench/core/api/WorkbenchStepMembers.h"
#include "features/workbench/operations/scheduler/WorkbenchTaskScheduler.h"
#include "features/workbench/page/WorkbenchPageActions.h"
#include "features/workbench/page/WorkbenchPageDialogs.h"
#include "features/workbench/preview/api/AfterExportHook.h"
#include "features/workbench/preview/model/EpisodeDownloads.h"
#include "features/workbench/preview/ui/EpisodeDownloadDialogModel.h"

#include <nlohmann/json.hpp>

#include <QDir>
#include <QFile>
#include <QQuickItem>
#include <QTemporaryDir>

using namespace mz;
using namespace mz::test;
using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;

namespace {

// The page's save dialog: a path in a temporary folder under the suggested name, or none for the answers scripted
// as cancelled (by the dialog's turn, 0-based).
struct DownloadSaveDialogs final : WorkbenchPageDialogs {
    QTemporaryDir folder;
    QList<int> cancelTurns;
    QStringList suggested;

    QCoro::Task<std::optional<QString>> chooseSavePath(QObject*, QString suggestedName,
                                                       QList<WorkbenchSaveFileType>) override {
        const int turn = int(suggested.size());
        suggested.append(suggestedName);
        const std::optional<QString> path =
            cancelTurns.contains(turn) ? std::nullopt : std::optional<QString>(folder.filePath(suggestedName));
        co_return path;
    }
    QCoro::Task<std::optional<qint64>> pickImageModel(QObject*, QString, QList<WorkbenchImageModelRow>) override {
        co_return std::nullopt;
    }
    void openStylePicker(QObject*, WorkbenchStylePickerRequest) override {}

    QStringList files() const {
        return QDir(folder.path()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    }
};

QCoro::Task<> downloadsAfterExport(std::shared_ptr<QList<bool>> calls, bool publishToSquare) {
    calls->append(publishToSquare);
    co_return;
}

SignedInApp::Options downloadOptions(std::shared_ptr<DownloadSaveDialogs> dialogs,
                                     std::shared_ptr<QList<bool>> afterExports) {
    SignedInApp::Options options = StoryboardBoardApp::demoOptions(QSize(1280, 800));
    // A trickled body sends its next piece only when `serverClock` moves: a cancel comes midway.
    options.manualServerTimers = true;
    options.overrides.push_back(
        workbenchPageDialogsProvider.overrideWithValue(std::shared_ptr<WorkbenchPageDialogs>(std::move(dialogs))));
    options.overrides.push_back(afterExportHookProvider.overrideWithValue(
        AfterExportHook([afterExports](bool publish) { return downloadsAfterExport(afterExports, publish); })));
    return options;
}

QCoro::Task<bool> downloadsTokenTask(std::shared_ptr<WorkbenchExportMember> exporter, QString token, QString path,
                                     CancelToken cancellation, ProgressCallback onProgress) {
    QCoro::Task<> downloading = exporter->downloadByToken(token, path, std::move(onProgress), cancellation);
    co_await std::move(downloading);
    co_return true;
}

struct DownloadsApp : StoryboardBoardApp {
    std::shared_ptr<DownloadSaveDialogs> dialogs;
    // Every call of the after-export hook, with its publish flag.
    std::shared_ptr<QList<bool>> afterExports;
    std::unique_ptr<WorkbenchPageActions> actions;

    explicit DownloadsApp(std::shared_ptr<DownloadSaveDialogs> saveDialogs = std::make_shared<DownloadSaveDialogs>(),
                          std::shared_ptr<QList<bool>> hookCalls = std::make_shared<QList<bool>>())
        : StoryboardBoardApp(downloadOptions(saveDialogs, hookCalls)), dialogs(std::move(saveDialogs)),
          afterExports(std::move(hookCalls)) {
        fundAndPriceOn(server, userId.toLongLong(), clock);
        recordToasts();
    }

    WorkbenchState state() { return controller()->state(); }
    PreviewExportActions exportActions() {
        if (!actions)
            actions = std::make_unique<WorkbenchPageActions>(page()->actionInputs(nullptr));
        return actions->exportActions();
    }
    std::shared_ptr<WorkbenchExportMember> exporter() { return controller()->exportController(); }

    // Opens the project on the preview step and exports every episode, so that each one can be downloaded.
    bool openExported() {
        if (!openOnBoard())
            return false;
        const WorkbenchStepSwitch moved = await(page()->switchStep(WorkbenchStep::preview));
        if (!moved.moved || !drive([&] { return !state().previewEpisodes.isEmpty(); }))
            return false;
        exportActions().exportEpisodes();
        if (!drive([&] { return state().exporting; }))
            return false;
        const auto scheduler = scope().read(workbenchTaskSchedulerProvider);
        return drive(
                   [&] {
                       if (state().exporting || state().busy != WorkbenchBusy::none)
                           return false;
                       for (const WorkbenchAiTaskRecord& record : scheduler->records())
                           if (record.isActive())
                               return false;
                       return true;
                   },
                   5s) &&
               state().exportCompleted;
    }
    EpisodeDownloadList list() { return await(exportActions().episodeDownloadList()); }
    QList<EpisodeDownloadEntry> selectable() {
        QList<EpisodeDownloadEntry> out;
        for (const EpisodeDownloadEntry& entry : list().entries)
            if (entry.downloadable && entry.exportId)
                out.append(entry);
        return out;
    }
    // The page's per-episode download of these entries, driven to its end.
    std::shared_ptr<Running<EpisodeDownloadSummary>> save(QList<EpisodeDownloadEntry> entries,
                                                          CancelToken cancellation = {}) {
        auto running =
            startRunning(exportActions().saveEpisodeDownloads(std::move(entries), nullptr, {}, cancellation));
        drive([&] { return running->done; });
        return running;
    }
    // The first ready token of a batch of these entries.
    QString tokenOf(const EpisodeDownloadEntry& entry) {
        auto running = startRunning(exporter()->batchDownload(
            QStringLiteral("download-test-") + QString::number(entry.episodeId), {{entry.episodeId, *entry.exportId}}));
        drive([&] { return running->done; });
        return running->value && !running->value->isEmpty() ? running->value->first().downloadToken.value_or(QString())
                                                            : QString();
    }
    QByteArray fileBytes(const QString& name) {
        QFile file(dialogs->folder.filePath(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    int tokenRequests() {
        int n = 0;
        for (const auto& request : server.requestLog().entries())
            if (request.path.startsWith(QLatin1String("/api/mobile/v2/workbench/downloads/")))
                ++n;
        return n;
    }
};

QString failureText(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const AppFailure& failure) {
        return failure.message();
    } catch (...) {
    }
    return QStringLiteral("?");
}

} // namespace

class DownloadsIntegrationTest : public QObject {
    Q_OBJECT

private slots:
    // The figures of the list are the project's: the resolution its videos are made at and each episode's length,
    // that of its exported file.
    void theListShowsTheProjectsResolution_data() {
        QTest::addColumn<QString>("resolution");
        QTest::newRow("720p") << QStringLiteral("720p");
        QTest::newRow("1080p") << QStringLiteral("1080p");
    }
    void theListShowsTheProjectsResolution() {
        QFETCH(QString, resolution);
        DownloadsApp app;
        Json* project = StandinWorkbench(app.server.store()).ownedProject(app.userId.toLongLong(), app.projectId);
        QVERIFY(project);
        (*project)["context"]["videoResolution"] = resolution.toStdString();
        QVERIFY(app.openExported());
        const QList<EpisodeDownloadEntry> entries = app.selectable();
        QVERIFY(entries.size() >= 2);
        const auto running = app.save(entries);
        QVERIFY(running->value);
        QCOMPARE(running->value->saved, int(entries.size()));
        // The dialog's rows, as its view model gives them to the screen (asked as the dialog asks them when it opens):
        // each length is that of the file its download gave.
        QQuickItem* screen = app.item(QStringLiteral("workbench-preview-step"));
        QVERIFY(screen);
        auto* dialog = screen->property("downloads").value<EpisodeDownloadDialogModel*>();
        QVERIFY(dialog);
        dialog->open();
        QVERIFY(app.drive([&] { return dialog->listState() == QLatin1String("ready"); }));
        KeyedListModel* rows = dialog->rows();
        for (int i = 0; i < entries.size(); ++i) {
            const int row = rows->indexOfKey(QStringLiteral("workbench-download-episode-%1").arg(entries[i].episodeId));
            QVERIFY(row >= 0);
            const qint64 seconds = standinMp4Seconds(app.fileBytes(app.dialogs->suggested[i]));
            QVERIFY(seconds > 0);
            QCOMPARE(rows->data(rows->index(row), rows->role("statusText")).toString(),
                     resolution + QStringLiteral(" · ") + QString::number(seconds) + QStringLiteral("s"));
        }
    }

    // Every exported episode is listed downloadable and saved where chosen, with the stand-in's bytes.
    void exportedEpisodesAreSavedWhereChosen() {
        DownloadsApp app;
        QVERIFY(app.openExported());
        // The export that made them ran the after-export hook once, not published.
        QCOMPARE(*app.afterExports, QList<bool>{false});
        const EpisodeDownloadList list = app.list();
        QCOMPARE(list.scriptCopyId, app.copyId);
        const QList<EpisodeDownloadEntry> entries = app.selectable();
        QVERIFY(entries.size() >= 2);
        QCOMPARE(entries.size(), list.entries.size());
        const auto running = app.save(entries);
        QVERIFY(running->value);
        QCOMPARE(running->value->saved, int(entries.size()));
        QCOMPARE(running->value->failed, 0);
        QCOMPARE(app.dialogs->suggested.size(), entries.size());
        for (int i = 0; i < entries.size(); ++i) {
            const QString name = app.dialogs->suggested[i];
            QVERIFY(name.endsWith(QLatin1String(".mp4")));
            QCOMPARE(app.fileBytes(name), standinDownloadVideoBytes(app.server, *entries[i].exportId));
        }
        // Each episode's file is its own.
        QVERIFY(app.fileBytes(app.dialogs->suggested[0]) != app.fileBytes(app.dialogs->suggested[1]));
        // Only the saved files: nothing half-written beside them.
        QCOMPARE(app.dialogs->files().size(), entries.size());
        QVERIFY(app.toasts.contains(QStringLiteral("已下载 %1 集").arg(entries.size())));
    }

    // Step 4's "下载" opens "按集下载" with every exported episode ticked; "下载所选" saves them where chosen, and the
    // dialog stays open with its rows back.
    void theStepsDownloadButtonSavesTheTickedEpisodes() {
        DownloadsApp app;
        QVERIFY(app.openExported());
        // The export's success notice is dismissed first.
        app.controller()->publish(app.state().copyWith({.exportCompleted = false}));
        QVERIFY(app.drive([&] { return app.item(QStringLiteral("workbench-download-export")); }));
        app.click(app.item(QStringLiteral("workbench-download-export")));
        const QList<EpisodeDownloadEntry> entries = app.selectable();
        const QString firstRow = QStringLiteral("workbench-download-episode-") + QString::number(entries[0].episodeId);
        QVERIFY(app.drive([&] { return app.item(firstRow); }));
        QQuickItem* count = app.item(QStringLiteral("workbench-download-count"));
        QVERIFY(count);
        QCOMPARE(count->property("text").toString(), QStringLiteral("已选择 %1 集").arg(entries.size()));
        QVERIFY(app.item(firstRow)->property("selected").toBool());
        app.shot(QStringLiteral("downloads-dialog-open.png"));
        app.click(app.item(QStringLiteral("workbench-download-confirm")));
        QVERIFY(app.drive([&] { return app.dialogs->files().size() == entries.size(); }));
        QVERIFY(app.drive([&] {
            QQuickItem* confirm = app.item(QStringLiteral("workbench-download-confirm"));
            return confirm && confirm->property("label").toString() == QStringLiteral("下载所选");
        }));
        QVERIFY(app.toasts.contains(QStringLiteral("已下载 %1 集").arg(entries.size())));
        QVERIFY(app.item(firstRow)->property("selected").toBool());
    }

    // A download list that names another script copy is refused even with valid items: step 4's "按集下载" shows
    // its load failure and offers nothing to download.
    void aListOfAnotherCopyIsRefused() {
        DownloadsApp app;
        QVERIFY(app.openExported());
        app.controller()->publish(app.state().copyWith({.exportCompleted = false}));
        const QList<EpisodeDownloadEntry> entries = app.selectable();
        QVERIFY(!entries.isEmpty());
        nlohmann::ordered_json item{{"episodeId", entries[0].episodeId},
                                    {"episodeNo", entries[0].episodeNo},
                                    {"displayName", "第一集"},
                                    {"exportStatus", "success"},
                                    {"durationSeconds", 5},
                                    {"downloadable", true},
                                    {"exportId", *entries[0].exportId}};
        const nlohmann::ordered_json reply{
            {"code", 0},
            {"message", "ok"},
            {"data",
             {{"scriptCopyId", app.copyId + 1}, {"episodeDownloadItems", nlohmann::ordered_json::array({item})}}}};
        StandinFault fault;
        fault.jsonBody = QByteArray::fromStdString(reply.dump());
        const QString route = QStringLiteral("/api/mobile/v2/workbench/projects/%1/script-copies/%2/downloads/episodes")
                                  .arg(app.projectId)
                                  .arg(app.copyId);
        app.server.faults().push("GET", route, fault, 2);
        auto listing = startRunning(app.exporter()->episodeDownloadList());
        QVERIFY(app.drive([&] { return listing->done; }));
        QVERIFY(listing->error);
        QCOMPARE(failureText(listing->error), QStringLiteral("Episode download list belongs to another script copy"));
        QVERIFY(app.drive([&] { return app.item(QStringLiteral("workbench-download-export")); }));
        const int readsBefore = app.count("GET", route);
        app.click(app.item(QStringLiteral("workbench-download-export")));
        const bool refused = app.drive([&] { return app.item(QStringLiteral("workbench-download-error")); });
        QVERIFY2(refused, qPrintable(QStringLiteral("reads %1 -> %2, faults left %3")
                                         .arg(readsBefore)
                                         .arg(app.count("GET", route))
                                         .arg(app.server.faults().pending("GET", route))));
        QVERIFY(!app.item(QStringLiteral("workbench-download-episode-") + QString::number(entries[0].episodeId)));
        QQuickItem* confirm = app.item(QStringLiteral("workbench-download-confirm"));
        QVERIFY(confirm);
        QVERIFY(!confirm->property("hasAction").toBool());
        QCOMPARE(app.server.faults().pending("GET", route), 0);
    }

    // The open dialog's list fails while the service is out of reach; once the service answers again the dialog
    // asks for its list by itself, whether another request answered brings that news or the app's own probe does.
    void aFailedListReloadsOnceTheServiceIsBack_data() {
        QTest::addColumn<bool>("otherRequest");
        QTest::newRow("another request answered") << true;
        QTest::newRow("nothing else sent") << false;
    }
    void aFailedListReloadsOnceTheServiceIsBack() {
        QFETCH(bool, otherRequest);
        DownloadsApp app;
        QVERIFY(app.openExported());
        app.controller()->publish(app.state().copyWith({.exportCompleted = false}));
        const QList<EpisodeDownloadEntry> entries = app.selectable();
        QVERIFY(!entries.isEmpty());
        const QString route = QStringLiteral("/api/mobile/v2/workbench/projects/%1/script-copies/%2/downloads/episodes")
                                  .arg(app.projectId)
                                  .arg(app.copyId);
        StandinFault dropped;
        dropped.dropConnection = true;
        app.server.faults().push("GET", route, dropped, 1000);
        QVERIFY(app.drive([&] { return app.item(QStringLiteral("workbench-download-export")); }));
        app.click(app.item(QStringLiteral("workbench-download-export")));
        QVERIFY(app.drive([&] { return app.item(QStringLiteral("workbench-download-error")) && app.idle(); }));
        const int reads = app.count("GET", route);
        app.server.faults().clear();
        if (otherRequest) {
            const HttpResponse answered =
                await(app.scope().read(apiClientProvider)->get(QStringLiteral("/api/mobile/user/balance")));
            QVERIFY(answered.statusCode > 0);
        }
        const QString firstRow = QStringLiteral("workbench-download-episode-") + QString::number(entries[0].episodeId);
        QVERIFY(app.drive(
            [&] { return app.item(firstRow) && !app.item(QStringLiteral("workbench-download-error")) && app.idle(); },
            1s, 60));
        QVERIFY(app.count("GET", route) > reads);
        QVERIFY(app.item(QStringLiteral("workbench-download-confirm"))->property("hasAction").toBool());
    }

    // Each ready episode is suggested under its display name with what a file name cannot hold replaced by "_"
    // (no leading dots), or as "episode-<id>" without one, and saved with the stand-in's bytes.
    void suggestedNamesAreCleaned() {
        DownloadsApp app;
        QVERIFY(app.openExported());
        const QList<EpisodeDownloadEntry> entries = app.selectable();
        QVERIFY(entries.size() >= 2);
        const qint64 user = app.userId.toLongLong();
        nlohmann::ordered_json items = nlohmann::ordered_json::array();
        const QStringList names{QStringLiteral("第1集: 雨/夜"), QString(), QStringLiteral("..\\归途")};
        for (int i = 0; i < names.size(); ++i) {
            const EpisodeDownloadEntry& entry = entries[i % entries.size()];
            nlohmann::ordered_json item{
                {"episodeId", entry.episodeId + i * 100},
                {"exportId", *entry.exportId},
                {"status", "ready"},
                {"downloadToken", standinIssueDownloadToken(app.server, user, *entry.exportId).toStdString()}};
            if (!names[i].isEmpty())
                item["displayName"] = names[i].toStdString();
            items.push_back(std::move(item));
        }
        const nlohmann::ordered_json reply{{"code", 0}, {"message", "ok"}, {"data", {{"downloadItems", items}}}};
        StandinFault fault;
        fault.jsonBody = QByteArray::fromStdString(reply.dump());
        app.server.faults().push("POST",
                                 QStringLiteral("/api/mobile/v2/workbench/projects/%1/script-copies/%2/downloads")
                                     .arg(app.projectId)
                                     .arg(app.copyId),
                                 fault);
        const auto running = app.save(entries);
        QVERIFY(running->value);
        QCOMPARE(running->value->saved, 3);
        const QStringList expected{QStringLiteral("第1集_ 雨_夜.mp4"),
                                   QStringLiteral("episode-%1.mp4").arg(entries[1 % entries.size()].episodeId + 100),
                                   QStringLiteral("_归途.mp4")};
        QCOMPARE(app.dialogs->suggested, expected);
        for (int i = 0; i < expected.size(); ++i)
            QCOMPARE(app.fileBytes(expected[i]),
                     standinDownloadVideoBytes(app.server, *entries[i % entries.size()].exportId));
        QVERIFY(app.toasts.contains(QStringLiteral("已下载 3 集")));
    }

    // A cancelled save dialog counts its episode as failed; the others are saved.
    void aCancelledDialogCountsAsFailed() {
        auto dialogs = std::make_shared<DownloadSaveDialogs>();
        dialogs->cancelTurns = {1};
        DownloadsApp app(dialogs);
        QVERIFY(app.openExported());
        const QList<EpisodeDownloadEntry> entries = app.selectable();
        const auto running = app.save(entries);
        QVERIFY(running->value);
        QCOMPARE(running->value->saved, int(entries.size()) - 1);
        QCOMPARE(running->value->failed, 1);
        QCOMPARE(app.dialogs->files().size(), entries.size() - 1);
        QVERIFY(app.toasts.contains(QStringLiteral("已下载 %1 集，1 集下载失败").arg(entries.size() - 1)));
    }

    // A token that no longer works stops the download at once: the file saved before stays, the rest is not tried.
    void aTokenFailureKeepsTheSavedFileAndStops() {
        DownloadsApp app;
        QVERIFY(app.openExported());
        const QList<EpisodeDownloadEntry> entries = app.selectable();
        QVERIFY(entries.size() >= 2);
        // The first transfer works; every token expires when the second is asked for.
        bool expired = false;
        const auto running =
            startRunning(app.exportActions().saveEpisodeDownloads(entries, nullptr,
                                                                  [&](EpisodeDownloadProgress progress) {
                                                                      if (progress.episode == 2 && !expired) {
                                                                          expired = true;
                                                                          standinExpireDownloadTokens(app.server);
                                                                      }
                                                                  },
                                                                  {}));
        QVERIFY(app.drive([&] { return running->done; }));
        QVERIFY(running->value);
        QCOMPARE(running->value->saved, 1);
        QVERIFY(running->value->broken);
        QCOMPARE(app.dialogs->files().size(), 1);
        QCOMPARE(app.tokenRequests(), 2);
        QVERIFY(app.toasts.contains(QStringLiteral("下载失败，请稍后重试")));
    }

    // A transfer cut halfway, a cancel during it, and a JSON body in place of the video leave no file, and an
    // existing file of that name as it was.
    void aFailedTransferLeavesNothing_data() {
        QTest::addColumn<QString>("ending");
        QTest::addColumn<QString>("message");
        QTest::newRow("dropped") << QStringLiteral("dropped") << QString();
        QTest::newRow("cancelled") << QStringLiteral("cancelled") << QStringLiteral("请求已取消");
        QTest::newRow("success envelope")
            << QStringLiteral("success") << QStringLiteral("V2 download token returned JSON instead of video bytes");
        QTest::newRow("malformed json") << QStringLiteral("malformed")
                                        << QStringLiteral("V2 download token returned invalid JSON failure");
        QTest::newRow("unknown token") << QStringLiteral("unknown") << QStringLiteral("发生异常，请稍后重试");
        // A body led by blanks and "{" is JSON whatever its type says; a JSON type with a charset is JSON whatever
        // the body looks like.
        QTest::newRow("blank-led brace as a video")
            << QStringLiteral("blankLedBrace")
            << QStringLiteral("V2 download token returned JSON instead of video bytes");
        QTest::newRow("json type with a charset")
            << QStringLiteral("charsetType") << QStringLiteral("V2 download token returned invalid JSON failure");
        QTest::newRow("business envelope with a charset")
            << QStringLiteral("charsetBusiness") << QStringLiteral("发生异常，请稍后重试");
    }
    void aFailedTransferLeavesNothing() {
        QFETCH(QString, ending);
        QFETCH(QString, message);
        DownloadsApp app;
        QVERIFY(app.openExported());
        const EpisodeDownloadEntry entry = app.selectable().first();
        const QString token = ending == QLatin1String("unknown") ? QStringLiteral("dl-unknown") : app.tokenOf(entry);
        QVERIFY(!token.isEmpty());
        const QString path = app.dialogs->folder.filePath(QStringLiteral("kept.mp4"));
        {
            QFile earlier(path);
            QVERIFY(earlier.open(QIODevice::WriteOnly));
            earlier.write("earlier");
        }
        const QString route = QStringLiteral("/api/mobile/v2/workbench/downloads/") + token;
        StandinFault fault;
        if (ending == QLatin1String("dropped"))
            fault.dropAfterBytes = 1000;
        if (ending == QLatin1String("cancelled")) {
            fault.trickleInterval = 5ms;
            fault.trickleBytes = 512;
        }
        if (ending == QLatin1String("success"))
            fault.jsonBody = R"({"code":0,"message":"ok","data":{"x":1}})";
        if (ending == QLatin1String("malformed"))
            fault.malformedBody = true;
        if (ending == QLatin1String("blankLedBrace")) {
            fault.jsonBody = " \t\r\n{\"code\":0,\"message\":\"ok\",\"data\":{}}";
            fault.contentType = "video/mp4";
        }
        if (ending == QLatin1String("charsetType")) {
            fault.jsonBody = "ftyp-not-json";
            fault.contentType = "Application/JSON; charset=utf-8";
        }
        if (ending == QLatin1String("charsetBusiness")) {
            fault.jsonBody = R"({"code":1,"message":"下载链接无效","data":{"businessCode":"download_token_invalid"}})";
            fault.contentType = "application/json;charset=UTF-8";
        }
        // Every attempt, the retried ones too.
        if (ending != QLatin1String("unknown"))
            app.server.faults().push("GET", route, fault, 10);
        const CancelToken cancellation = CancelToken::create();
        ProgressCallback progress = [cancellation, ending](qint64 received, qint64) {
            if (ending == QLatin1String("cancelled") && received > 0)
                cancellation.cancel(QStringLiteral("test"));
        };
        auto running = startRunning(downloadsTokenTask(app.exporter(), token, path, cancellation, progress));
        // A trickled body moves one piece at each look, so the client has read each piece before the next is sent.
        QVERIFY(app.drive(
            [&] {
                if (app.server.heldAnswers() > 0)
                    app.serverClock.advance(fault.trickleInterval);
                return running->done;
            },
            100ms, 600));
        QVERIFY(running->error);
        if (!message.isEmpty())
            QCOMPARE(failureText(running->error), message);
        QCOMPARE(app.dialogs->files(), QStringList{QStringLiteral("kept.mp4")});
        QCOMPARE(app.fileBytes(QStringLiteral("kept.mp4")), QByteArray("earlier"));
    }

    // A file name near the file system's limit (81 Chinese characters and ".mp4", 247 bytes) is saved whole, and
    // nothing is left beside it.
    void aLongFileNameIsSaved() {
        DownloadsApp app;
        QVERIFY(app.openExported());
        const QList<EpisodeDownloadEntry> entries = app.selectable();
        QVERIFY(!entries.isEmpty());
        const QString token = app.tokenOf(entries[0]);
        QVERIFY(!token.isEmpty());
        const QString name = QString(81, QChar(0x5267)) + QStringLiteral(".mp4");
        QCOMPARE(name.toUtf8().size(), 247);
        auto saving = startRunning(
            downloadsTokenTask(app.exporter(), token, app.dialogs->folder.filePath(name), CancelToken(), {}));
        QVERIFY(app.drive([&] { return saving->done; }));
        QVERIFY(!saving->error);
        QCOMPARE(app.fileBytes(name), standinDownloadVideoBytes(app.server, *entries[0].exportId));
        QCOMPARE(app.dialogs->files(), QStringList{name});
    }

    // A token is checked before anything is sent: too long is refused, one holding "../" stays one path segment
    // and never reaches the log.
    void tokensAreCheckedAndEncoded() {
        DownloadsApp app;
        QVERIFY(app.openExported());
        const QString path = app.dialogs->folder.filePath(QStringLiteral("x.mp4"));
        const int before = app.tokenRequests();
        auto tooLong =
            startRunning(downloadsTokenTask(app.exporter(), QString(4097, QLatin1Char('a')), path, CancelToken(), {}));
        QVERIFY(app.drive([&] { return tooLong->done; }));
        QVERIFY(tooLong->error);
        QCOMPARE(app.tokenRequests(), before);
        auto climbing =
            startRunning(downloadsTokenTask(app.exporter(), QStringLiteral("../secret"), path, CancelToken(), {}));
        QVERIFY(app.drive([&] { return climbing->done; }));
        QVERIFY(climbing->error);
        QCOMPARE(app.tokenRequests(), before + 1);
        QCOMPARE(app.server.requestLog().entries().last().path,
                 QStringLiteral("/api/mobile/v2/workbench/downloads/..%2Fsecret"));
        QVERIFY(app.dialogs->files().isEmpty());
    }

    // A pending episode is waited for (its transcoding task) and then saved; a transcoding that fails fails the
    // batch with the task's message.
    void transcodingIsWaitedFor_data() {
        QTest::addColumn<bool>("fails");
        QTest::addColumn<bool>("onlyTheSecond");
        QTest::newRow("succeeds") << false << false;
        QTest::newRow("fails") << true << false;
        // The others come back ready at once and keep their places around the one resolved after its wait.
        QTest::newRow("only the second pending") << false << true;
    }
    void transcodingIsWaitedFor() {
        QFETCH(bool, fails);
        QFETCH(bool, onlyTheSecond);
        DownloadsApp app;
        QVERIFY(app.openExported());
        StandinDownloadSettings settings;
        settings.transcode = true;
        standinSetDownloadSettings(app.server, settings);
        StandinTaskEngine engine(app.server);
        if (fails)
            engine.setDefaultScript(
                StandinTaskScript::failure(QStringLiteral("transcode_failed"), QStringLiteral("转码服务繁忙")));
        else
            engine.setDefaultScript(StandinTaskScript::success(1));
        const QList<EpisodeDownloadEntry> entries = app.selectable();
        QList<EpisodeDownloadItem> items;
        for (const EpisodeDownloadEntry& entry : entries)
            items.append({entry.episodeId, *entry.exportId});
        if (onlyTheSecond) {
            QVERIFY(items.size() >= 2);
            for (auto& record : app.server.store().table("workbench_exports"))
                if (record["exportId"] != items[1].exportId)
                    record["transcoded"] = true;
        }
        auto running = startRunning(app.exporter()->batchDownload(QStringLiteral("download-transcode"), items));
        QVERIFY(app.drive([&] { return running->done; }));
        if (!fails && running->error)
            QFAIL(qPrintable(failureText(running->error)));
        if (fails) {
            QVERIFY(running->error);
            QCOMPARE(failureText(running->error), QStringLiteral("转码服务繁忙"));
            return;
        }
        QVERIFY(running->value);
        QCOMPARE(running->value->size(), items.size());
        for (int i = 0; i < items.size(); ++i) {
            QCOMPARE(running->value->at(i).episodeId, items[i].episodeId);
            QCOMPARE(running->value->at(i).status, QStringLiteral("ready"));
            QVERIFY(running->value->at(i).downloadToken);
        }
        // One transcoding task per pending item, each asked for its export's download afterwards.
        const QString exports = QStringLiteral("/api/mobile/v2/workbench/projects/%1/script-copies/%2/exports/")
                                    .arg(app.projectId)
                                    .arg(app.copyId);
        int asked = 0;
        for (const StandinRequest& request : app.server.requestLog().entries())
            if (request.method == "POST" && request.path.startsWith(exports) && request.path.endsWith("/download"))
                ++asked;
        QCOMPARE(asked, onlyTheSecond ? 1 : int(items.size()));
    }
};

MZ_TEST(DownloadsIntegrationTest)
#include "DownloadsIntegrationTest.moc"
