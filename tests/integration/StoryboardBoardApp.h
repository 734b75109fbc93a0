#pragma once

#include "IntegrationSupport.h"
#include "support/TestSupport.h"
#include "StandinWorkbench.h"
#include "app/AppRouter.h"
#include "features/workbench/core/api/WorkbenchStoryboardData.h"
#include "features/workbench/core/controller/WorkbenchController.h"
#include "features/workbench/core/controller/WorkbenchControllerProviders.h"
#include "features/workbench/page/WorkbenchPage.h"
#include "features/workbench/storyboard/ui/StoryboardStepViewModel.h"

#include <nlohmann/json.hpp>

#include <QQuickItem>
#include <QSize>
#include <QString>

#include <memory>

namespace mz::test {

// The shipped app signed in as the demo account, whose project of that title (by default "旧城花事", resuming at the
// storyboard step with four storyboards) the tests open on its board.
struct StoryboardBoardApp : SignedInApp {
    explicit StoryboardBoardApp(Options options, const QString& title = QStringLiteral("旧城花事"))
        : SignedInApp(std::move(options)) {
        StandinWorkbench workbench(server.store());
        workbench.seedDemoProjectsFor(userId.toLongLong(), StandinWorkbench::demoMobile());
        for (const nlohmann::ordered_json& project : workbench.projects())
            if (project["title"] == title.toStdString()) {
                projectId = project["projectId"].get<qint64>();
                copyId = project["currentScriptCopyId"].get<qint64>();
            }
    }
    // The demo account's sign-in at that window size.
    static Options demoOptions(QSize windowSize) {
        Options options;
        options.phone = StandinWorkbench::demoMobile();
        options.windowSize = windowSize;
        return options;
    }

    qint64 projectId = 0;
    qint64 copyId = 0;

    QString base() const {
        return QStringLiteral("/api/mobile/v2/workbench/projects/%1/script-copies/%2/storyboards")
            .arg(projectId)
            .arg(copyId);
    }
    std::shared_ptr<WorkbenchController> controller() { return scope().read(workbenchControllerProvider(projectId)); }
    StoryboardStepViewModel* model() {
        QQuickItem* view = item(QStringLiteral("storyboard-step-view"));
        return view ? qobject_cast<StoryboardStepViewModel*>(view->property("viewModel").value<QObject*>()) : nullptr;
    }
    // The window, a few event turns on, under the tests' output folder.
    void shot(const QString& name) {
        for (int i = 0; i < 10; ++i)
            mz::test::processEvents();
        screenshot(name);
    }
    // The status badge's text of a storyboard's card.
    QString cardStatus(const QString& id) {
        QQuickItem* badge = item(QStringLiteral("storyboard-card-status-") + id);
        return badge ? badge->property("label").toString() : QString();
    }
    // Opens the project by its route and waits for its board of four storyboards.
    bool openOnBoard() {
        open(projectId);
        return drive([&] {
            WorkbenchPage* shown = page();
            return shown && shown->phase() == QLatin1String("ready") && model() && model()->displayList().size() == 4 &&
                   !scope().read(projectStoryboardDataProvider(projectId)).loading;
        });
    }
};

} // namespace mz::test
