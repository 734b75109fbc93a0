#pragma once

#include "core/scope/Scope.h"
#include "features/workbench/core/api/DraftTextController.h"
#include "features/workbench/core/commit/WorkbenchCommandResult.h"
#include "features/workbench/core/controller/WorkbenchStepNavigator.h"
#include "features/workbench/page/WorkbenchPageActions.h"
#include "features/workbench/page/body/WorkbenchPageBody.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace mz {

class AppLifecycleSource;
class WorkbenchController;
struct WorkbenchState;

// A script file picked before its project existed, waiting for the project's page.
struct WorkbenchPagePendingUpload {
    QString fileName;
    QByteArray bytes;
};

// What the page reaches of the step features. Each seam has a plain default so that the page works before the
// steps land; the composition replaces them with the steps' own.
struct WorkbenchPageServices {
    // The script step's save of a text for the page's controller: applied with true when it saved.
    std::function<QCoro::Task<WorkbenchCommandResult<bool>>(std::shared_ptr<WorkbenchController> controller,
                                                            QString text)>
        saveScript;
    // The picked file waiting for a project: peeked at while the page builds, taken (removed) when imported.
    std::function<bool(qint64 projectId)> hasPendingUpload;
    std::function<std::optional<WorkbenchPagePendingUpload>(qint64 projectId)> takePendingUpload;
    // Imports a file into the project through its controller (the script step's file upload).
    std::function<QCoro::Task<>(std::shared_ptr<WorkbenchController> controller, WorkbenchPagePendingUpload file)>
        uploadScriptFile;
    // The application's lifecycle; the page follows the running application when null.
    AppLifecycleSource* lifecycle = nullptr;
};

// The screen model of the workbench route: makes sure the signed-in user's active session is the route's project
// (the takeover), that the project's controller has hydrated, and then hands the workbench shell the controller,
// the shown step, the visited steps and the two draft text fields. It keeps the drafts in step with the registry,
// writes a draft project's local draft to the active-session writer, imports a script picked before the project
// existed (once), flushes when the app leaves the foreground, and leaves for the home page only through a flush.
// Every decision is here; the QML only shows it.
class WorkbenchPage : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the app for the workbench route")
    Q_MOC_INCLUDE("features/workbench/core/controller/WorkbenchController.h")
    Q_PROPERTY(int projectId READ projectId CONSTANT)
    Q_PROPERTY(QString pageKey READ pageKey CONSTANT)
    // "inactive" (another location is shown: nothing is built), "loading", "error" or "ready".
    Q_PROPERTY(QString phase READ phase NOTIFY viewChanged)
    Q_PROPERTY(QString loadingText READ loadingText NOTIFY viewChanged)
    Q_PROPERTY(QString errorText READ errorText NOTIFY viewChanged)
    Q_PROPERTY(bool canRetry READ canRetry NOTIFY viewChanged)
    Q_PROPERTY(mz::WorkbenchController* controller READ controller NOTIFY controllerChanged)
    Q_PROPERTY(int currentStep READ currentStep NOTIFY stepsChanged)
    Q_PROPERTY(QList<int> visitedSteps READ visitedSteps NOTIFY stepsChanged)
    // The number of the step being switched to while its switch runs (its data loading), 0 otherwise.
    Q_PROPERTY(int switchingStep READ switchingStep NOTIFY switchingStepChanged)
    Q_PROPERTY(mz::DraftTextController* ideaField READ ideaField CONSTANT)
    Q_PROPERTY(mz::DraftTextController* scriptField READ scriptField CONSTANT)

public:
    enum class Phase { inactive, loading, error, ready };

    // projectId: the route's project, none (or below 1) for the draft.
    WorkbenchPage(Scope& scope, std::optional<qint64> projectId, WorkbenchPageServices services = {},
                  QObject* parent = nullptr);
    ~WorkbenchPage() override;

    int projectId() const { return int(m_sessionProjectId); }
    QString pageKey() const;
    Phase phaseValue() const { return m_phase; }
    QString phase() const;
    QString loadingText() const { return m_loadingText; }
    QString errorText() const { return m_errorText; }
    bool canRetry() const { return m_retry != Retry::none; }
    WorkbenchController* controller() const;
    int currentStep() const;
    QList<int> visitedSteps() const { return m_body.visitedStepNumbers(); }
    int switchingStep() const { return m_switchingStep; }
    DraftTextController* ideaField() const { return m_ideaField; }
    DraftTextController* scriptField() const { return m_scriptField; }

    // The error view's "重试": the takeover or the hydration again, whichever failed.
    Q_INVOKABLE void retry();
    // "返回首页", Escape, the mouse back button and Alt+Left: the page flush, then home when it saved everything.
    Q_INVOKABLE void backToHome();
    // The step bar: the controller's step switch, then the active session's step.
    Q_INVOKABLE void goToStep(int stepNumber);
    // The title field: the draft autosave's title handler.
    Q_INVOKABLE void editTitle(const QString& text);
    // Closes the notice of a finished export.
    Q_INVOKABLE void closeNotice();
    // The name of a step (1 to 4) for the placeholder views.
    Q_INVOKABLE QString stepTitle(int stepNumber) const;
    // A text editor has the keyboard: Escape is its own (it closes its lists, then gives the keyboard back), not
    // the page's way home.
    Q_INVOKABLE bool editsText(QObject* focusItem) const;

    // Runs the page flush (the drafts saved, the draft project's local draft written); false when the drafts
    // could not be saved or the page is disposed.
    QCoro::Task<bool> requestPageFlush();
    // Dispose order: the toasts cleared, the flush gate closed, the draft autosave disposed, the lifecycle
    // listener released. Runs once; the destructor runs it too.
    void dispose();
    bool isDisposed() const { return m_disposed; }
    // How many script imports the page started (a picked file is imported at most once).
    int importsStarted() const { return m_importsStarted; }

    // What the step screens' actions are made from; `dialogContext` is the item their dialogs open over.
    WorkbenchPageInputs actionInputs(QObject* dialogContext);
    Scope& scope() const { return m_scope; }
    // The key of the page's controller (0 for the draft).
    qint64 screenProjectKey() const { return m_sessionProjectId; }
    // The step switch of the step screens: the step bar's switch, answering how it went.
    QCoro::Task<WorkbenchStepSwitch> switchStep(WorkbenchStep step);

signals:
    void viewChanged();
    void controllerChanged();
    void stepsChanged();
    void switchingStepChanged();

private:
    enum class Retry { none, takeover, hydration };
    struct Parts;

    void scheduleRefresh();
    void refresh();
    void showInactive();
    void showLoading(const QString& text);
    void showError(const QString& text, Retry retry);
    void showReady();
    void setView(Phase phase, const QString& loadingText, const QString& errorText, Retry retry);
    void followReachability();
    void bindController(const std::shared_ptr<WorkbenchController>& controller);
    void seedAndFollowDrafts();
    void followActiveSession();
    void watchTaskReferences();
    void checkPendingImport();
    void normaliseContext();
    void onLifecycle(int state);
    void persistLocalDraftLater();
    // The idea's delay also writes the shot drafts, once the edited ones (or their shots' versions) change.
    void persistShotDraftsLater(const WorkbenchState& state);
    void persistUnsavedTextsLater();
    std::optional<QString> signedInUserId() const;
    // The controller the page shows, or showed last while it lives (the drafts being flushed are its own).
    WorkbenchController* draftController() const;
    qint64 controllerKey() const { return m_sessionProjectId; }

    static QCoro::Task<> leaveThroughFlush(QPointer<WorkbenchPage> page);
    static QCoro::Task<> recoverInvalidProject(QPointer<WorkbenchPage> page, std::exception_ptr cause);
    static QCoro::Task<> importPendingFile(QPointer<WorkbenchPage> page);
    static QCoro::Task<> recordActiveStep(QPointer<WorkbenchPage> page, int stepNumber);
    static QCoro::Task<WorkbenchStepSwitch> switchAndRecord(QPointer<WorkbenchPage> page, WorkbenchStep target);

    Scope& m_scope;
    const qint64 m_sessionProjectId;
    WorkbenchPageServices m_services;
    std::unique_ptr<Parts> d;
    WorkbenchPageBody m_body;
    QPointer<DraftTextController> m_ideaField;
    QPointer<DraftTextController> m_scriptField;
    Phase m_phase = Phase::inactive;
    QString m_loadingText;
    int m_switchingStep = 0;
    int m_switchRuns = 0;
    QString m_errorText;
    Retry m_retry = Retry::none;
    bool m_refreshPosted = false;
    bool m_recovering = false;
    bool m_importRunning = false;
    int m_importsStarted = 0;
    bool m_disposed = false;
};

} // namespace mz
