// The preview step of a signed-in app on the board project, with its export presses, dialog and stand-in counts.
#pragma once

#include "StandinFaults.h"
#include "StandinServer.h"
#include "StoryboardBoardApp.h"
#include "core/async/Detached.h"
#include "design/AppToastQueue.h"
#include "features/workbench/core/api/WorkbenchStepMembers.h"
#include "features/workbench/operations/pricing/WorkbenchQuoteProviders.h"
#include "features/workbench/operations/scheduler/WorkbenchTaskScheduler.h"
#include "features/workbench/page/WorkbenchPageActions.h"
#include "features/workbench/preview/data/ExportQuoteProviders.h"
#include "routes/BalanceRoutes.h"
#include "routes/PreviewRoutes.h"
#include "routes/PricingRoutes.h"
#include "support/Running.h"
#include "support/TestSupport.h"
#include <QSignalSpy>
#include <nlohmann/json.hpp>

namespace mz::test {

using namespace std::chrono_literals;

struct ExportApp : StoryboardBoardApp {
    ExportApp() : StoryboardBoardApp(heldOptions()) {
        fundAndPriceOn(server, userId.toLongLong(), clock);
        recordToasts();
        AppToastQueue* queue = &AppToastQueue::instance();
        QObject::connect(queue, &AppToastQueue::changed, &tonesRecording, [this, queue] {
            const QString shown = queue->toneName() + QLatin1Char(':') + queue->message();
            if (queue->isShown() && (tonedToasts.isEmpty() || tonedToasts.last() != shown))
                tonedToasts << shown;
        });
    }
    // A delayed answer waits for `serverClock`.
    static Options heldOptions() {
        Options options = demoOptions(QSize(1280, 800));
        options.manualServerTimers = true;
        return options;
    }
    // Every toast shown as "<tone>:<message>".
    QStringList tonedToasts;
    QObject tonesRecording;

    QString exportsPath() const {
        return QStringLiteral("/api/mobile/v2/workbench/projects/%1/script-copies/%2/exports")
            .arg(projectId)
            .arg(copyId);
    }
    int creations() { return count("POST", exportsPath()); }
    int quotes() { return count("POST", exportsPath() + QStringLiteral("/quote")); }
    qint64 balance() { return standinBalance(server, userId.toLongLong()); }
    WorkbenchState state() { return controller()->state(); }

    // Opens the project and enters the preview step, whose load gives the episode options (all selected).
    bool openOnPreview() {
        if (!openOnBoard())
            return false;
        const WorkbenchStepSwitch moved = await(page()->switchStep(WorkbenchStep::preview));
        // The page's look for a batch still running has been answered too: a fault armed after this is the press's.
        const QString active = exportsPath() + QStringLiteral("/active");
        return moved.moved && drive([&] { return !state().previewEpisodes.isEmpty(); }) &&
               drive([&] { return count("GET", active) > 0 && idle(); });
    }
    // Only the first episode selected.
    void selectFirstOnly() {
        WorkbenchState next = state();
        for (int i = 0; i < next.previewEpisodes.size(); ++i)
            next.previewEpisodes[i].selected = i == 0;
        controller()->publish(next);
    }
    // The page's export action, as the export button presses it.
    void press() {
        if (!actions)
            actions = std::make_unique<WorkbenchPageActions>(page()->actionInputs(nullptr));
        actions->exportActions().exportEpisodes();
    }
    std::unique_ptr<WorkbenchPageActions> actions;
    std::shared_ptr<Running<WorkbenchCommandResult<>>> exportNow() {
        return startRunning(controller()->exportController()->exportEpisodes(std::nullopt));
    }
    QCoro::Task<PricingOperationSession> sessionOf(AssetImageQuoteKey key) {
        SharedFuture<PricingOperationSession> quoting = scope().read(assetGenerationQuoteProvider(key)).future;
        co_return co_await quoting;
    }
    QCoro::Task<PricingOperationSession> shotSessionOf(ShotVideoQuoteKey key) {
        SharedFuture<PricingOperationSession> quoting = scope().read(storyboardVideoQuoteProvider(key)).future;
        co_return co_await quoting;
    }
    // The scope of the last quote the client asked for.
    nlohmann::ordered_json lastQuoteScope() {
        const QList<StandinRequest> sent =
            server.requestLog().matching("POST", QStringLiteral("/api/mobile/v2/pricing/quote"));
        return sent.isEmpty() ? nlohmann::ordered_json() : sent.last().json()["scope"];
    }
    QCoro::Task<WorkbenchExportQuote> quoteOf(PricingOperationRequest request) {
        SharedFuture<WorkbenchExportQuote> quoting = scope().read(exportQuoteByRequestProvider(request)).future;
        co_return co_await quoting;
    }
    // Step 4's "导出视频" opens the dialog, which shows the quote of the previewed episode.
    bool openDialog() {
        return openDialogUntil([&] { return confirmEnabled(); });
    }
    // Presses the dialog's "全选" and waits until every episode is chosen.
    bool selectAllInDialog() {
        click(item(QStringLiteral("workbench-export-select-all")));
        return drive([&] {
            const QList<ExportEpisodeOption> options = state().previewEpisodes;
            return std::all_of(options.begin(), options.end(), [](const ExportEpisodeOption& o) { return o.selected; });
        });
    }
    bool openDialogUntil(const std::function<bool()>& shown) {
        // The button takes presses once the preview can export: a press before that is not an export.
        if (!drive([&] {
                QQuickItem* button = item(QStringLiteral("workbench-export-video"));
                return button && button->property("hasAction").toBool();
            }))
            return false;
        click(item(QStringLiteral("workbench-export-video")));
        return drive(shown);
    }
    QString quoteLine() {
        QQuickItem* line = item(QStringLiteral("workbench-export-quote"));
        return line ? line->property("text").toString() : QString();
    }
    bool confirmEnabled() {
        QQuickItem* confirm = item(QStringLiteral("workbench-export-confirm"));
        return confirm && confirm->isVisible() && confirm->property("hasAction").toBool();
    }
    QString confirmLabel() {
        QQuickItem* confirm = item(QStringLiteral("workbench-export-confirm"));
        return confirm ? confirm->property("label").toString() : QString();
    }
    // The dialog's confirm, clicked; the dialog is gone at once.
    bool confirm() {
        click(item(QStringLiteral("workbench-export-confirm")));
        return drive([&] { return item(QStringLiteral("workbench-export-confirm")) == nullptr; });
    }
    bool overlayShown() { return item(QStringLiteral("workbench-export-progress-layer")) != nullptr; }
    QString finishedTitle() {
        QQuickItem* title = item(QStringLiteral("workbench-export-finished-title"));
        return title ? title->property("text").toString() : QString();
    }
    // The client mutation ids of the export creations and of the quotes that reached the stand-in, in order.
    QStringList keysOf(const QString& path) {
        QStringList keys;
        for (const StandinRequest& request : server.requestLog().matching("POST", path))
            keys.append(QString::fromStdString(request.json().value("clientMutationId", std::string())));
        return keys;
    }
    bool finished() {
        return drive([&] { return !state().exporting && state().busy == WorkbenchBusy::none; }, 5s);
    }
    // A press of the page's action ended: the body shown its end and the export task left the scheduler (it
    // still reads the balance after the state is shown).
    bool pressSettled() {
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
            5s);
    }
};

} // namespace mz::test
