/*
 * Keeps the models behind one step's screen in line with the page's controller. A new page, step
 * or controller leads to follow, which first drops the old subscriptions through release, then
 * sets up those the step needs and builds once. Later changes of state, tasks, options or drafts
 * go through scheduleRebuild, which gathers them into one posted rebuild. rebuild makes the step
 * bundle from the current projection, hands it to that step's models and arms a reload if a load
 * had failed. Callbacks hold the host through a QPointer, since they may run after it is gone.
 */
#include "WorkbenchStepHost.h"

#include "core/async/UiDispatcher.h"
#include "core/logging/LogEvent.h"
#include "core/network/ApiClient.h"
#include "core/network/NetworkProviders.h"
#include "core/scope/PlatformProviders.h"
#include "design/AppToastQueue.h"
#include "features/workbench/assets/styles/WorkbenchStyleProviders.h"
#include "features/workbench/assets/ui/AssetsComposerModel.h"
#include "features/workbench/assets/ui/AssetsResultBoardModel.h"
#include "features/workbench/assets/ui/AssetsStepMobileModel.h"
#include "features/workbench/core/api/WorkbenchStoryboardData.h"
#include "features/workbench/core/controller/WorkbenchController.h"
#include "features/workbench/core/controller/WorkbenchControllerProviders.h"
#include "features/workbench/core/controller/WorkbenchDraftRegistry.h"
#include "features/workbench/core/project/ModelOptionLoader.h"
#include "features/workbench/page/WorkbenchPage.h"
#include "features/workbench/page/WorkbenchPageActions.h"
#include "features/workbench/page/WorkbenchPageProviders.h"
#include "features/workbench/page/WorkbenchPageStoryboardScreen.h"
#include "features/workbench/page/WorkbenchStepBundles.h"
#include "features/workbench/preview/ui/EpisodeDownloadDialogModel.h"
#include "features/workbench/preview/ui/ExportDialogModel.h"
#include "features/workbench/preview/ui/PreviewPageModel.h"
#include "features/workbench/script/api/InspirationsPageController.h"
#include "features/workbench/script/ui/ScriptCopyHistoryModel.h"
#include "features/workbench/script/ui/ScriptFileDialog.h"
#include "features/workbench/script/ui/ScriptFilePicker.h"
#include "features/workbench/script/ui/ScriptStepQuoteWatch.h"
#include "features/workbench/script/ui/ScriptStepViewModel.h"
#include "features/workbench/storyboard/ui/StoryboardEditorOpener.h"
#include "features/workbench/storyboard/ui/StoryboardStepViewModel.h"
#include "features/workbench/widgets/mention/MentionCandidateFetchSource.h"

#include <QQuickItem>

namespace mz {

// The models are children of the host and live as long as it does, across all steps and pages.
// m_assetsBoard is given m_assetsMobile, so the class must declare m_assetsMobile before it:
// members are set up in the order of declaration, not of this list.
WorkbenchStepHost::WorkbenchStepHost(QObject* parent)
    : QObject(parent), m_scriptModel(new ScriptStepViewModel(this)), m_copyHistory(new ScriptCopyHistoryModel(this)),
      m_assetsMobile(new AssetsStepMobileModel(this)), m_assetsBoard(new AssetsResultBoardModel(m_assetsMobile, this)),
      m_assetsComposer(new AssetsComposerModel(this)), m_filePicker(new ScriptFilePicker(this)),
      m_storyboardModel(new StoryboardStepViewModel(this)), m_previewDownloads(new EpisodeDownloadDialogModel(this)),
      m_previewPage(new PreviewPageModel(this)), m_previewExport(new ExportDialogModel(this)),
      m_previewEditors(new StoryboardEditorOpener(this)) {
    connect(m_filePicker, &ScriptFilePicker::failed, this, [this](const QString& message) {
        showAppToast(m_dialogContext, AppToastMessage{AppFeedbackTone::warning, message});
    });
    // Opening, closing and load results of the download dialog are not told apart here;
    // alignDownloadReload looks at the dialog's present state on each change.
    connect(m_previewDownloads, &EpisodeDownloadDialogModel::changed, this, &WorkbenchStepHost::alignDownloadReload);
}

WorkbenchStepHost::~WorkbenchStepHost() {
    // release calls into the child models, which still exist at this point: QObject deletes its
    // children only after this body has run.
    release();
}

void WorkbenchStepHost::setPage(WorkbenchPage* page) {
    if (m_page == page)
        return;
    // Without this, signals of the page left behind would go on calling follow for the new page.
    if (m_page)
        disconnect(m_page, nullptr, this, nullptr);
    m_page = page;
    if (page) {
        m_filePicker->setDialog(page->scope().read(scriptFileDialogProvider));
        connect(page, &WorkbenchPage::controllerChanged, this, &WorkbenchStepHost::follow);
        // Another phase may show another controller (or none); the same one keeps its watches.
        connect(page, &WorkbenchPage::viewChanged, this, [this]() {
            if (!m_page || m_page->controller() != m_followed)
                follow();
        });
    }
    // Direct listeners of pageChanged run before follow, so they see the new page but not yet the
    // models filled from it.
    emit pageChanged();
    follow();
}

void WorkbenchStepHost::setStep(int step) {
    if (m_step == step)
        return;
    m_step = step;
    emit stepChanged();
    follow();
}

void WorkbenchStepHost::setDialogContext(QObject* context) {
    if (m_dialogContext == context)
        return;
    m_dialogContext = context;
    // A context that is not a QQuickItem casts to null, so the picker then has no anchor item.
    // Actions built in rebuild read m_dialogContext themselves and take up the new context at the
    // next build.
    m_filePicker->setAnchorItem(qobject_cast<QQuickItem*>(context));
    m_storyboardModel->setToastContext(context);
    emit dialogContextChanged();
}

// May run any number of times, also when nothing is followed: both deleted pointers are set back
// to null, and an empty reload just disarms. follow relies on this, as it calls release every
// time.
void WorkbenchStepHost::release() {
    // The subscriptions close before the models are cleared, so no change reported through them
    // can ask for a rebuild halfway through.
    m_projection.close();
    m_previewState.close();
    m_tasks.close();
    m_storyboardData.close();
    m_modelOptions.close();
    // Another controller (or none) is followed: the editors opened over the one left go.
    m_previewEditors->closeAll();
    m_assetsMobile->setScope(nullptr);
    m_drafts.remove();
    reloadWhenReachable({});
    m_downloadReload.disarm();
    // Deleted here rather than left to its parent, because follow makes a new watch each time it
    // starts the script step and the old one would go on working beside it.
    delete m_quoteWatch;
    m_quoteWatch = nullptr;
    m_scriptModel->setMentionCandidates(nullptr);
    m_inspirations.close();
    followGallery(nullptr);
    m_assetsComposer->setMentionCandidates(nullptr);
    m_assetsComposer->followStyles(nullptr);
    m_previewExport->setScope(nullptr);
    // Deleted last: the script model and the assets composer were both given null above, so
    // neither is left holding a pointer to a deleted source.
    delete m_mentionCandidates;
    m_mentionCandidates = nullptr;
}

void WorkbenchStepHost::follow() {
    release();
    // Noted before the checks below may return, so that it also records "no controller". The
    // viewChanged handler compares with it, and would otherwise follow again on each view change
    // while the page has none.
    m_followed = m_page ? m_page->controller() : nullptr;
    // A step number that stands for no step leaves the host released and following nothing.
    const std::optional<WorkbenchStep> step = workbenchStepFromNumber(m_step);
    if (!m_page || !step || m_page->isDisposed() || !m_page->controller())
        return;
    Scope& scope = m_page->scope();
    QPointer<WorkbenchStepHost> self(this);
    const WorkbenchStepProjectionKey key{m_page->screenProjectKey(), *step};
    try {
        // The listener ignores the values it is given, since rebuild reads the controller's
        // current projection when it runs. Several changes can thus share one rebuild without any
        // of them being lost.
        m_projection = scope.listen(workbenchStepProjectionProvider(key),
                                    std::function<void(const WorkbenchStepProjection&, const WorkbenchStepProjection&)>(
                                        [self](const WorkbenchStepProjection&, const WorkbenchStepProjection&) {
                                            if (self)
                                                self->scheduleRebuild();
                                        }));
    } catch (...) {
        // No projection store yet: the page reports controllerChanged once it has one.
        logEvent(QStringLiteral("page.step_host.follow_failed"), {{QStringLiteral("step"), m_step}});
        return;
    }
    // buildStepBundle only reads the options at the time of a build, so this listener is what
    // brings a rebuild when their load ends. The preview step is left out because its bundle uses
    // no options.
    if (*step != WorkbenchStep::preview) {
        // The model pickers show the catalogue's load as it settles (a failure offers its retry, a retry loads).
        m_modelOptions = scope.listen(
            workbenchModelOptionsProvider,
            std::function<void(const AsyncValue<WorkbenchModelOptions>&, const AsyncValue<WorkbenchModelOptions>&)>(
                [self](const AsyncValue<WorkbenchModelOptions>&, const AsyncValue<WorkbenchModelOptions>&) {
                    if (self)
                        self->scheduleRebuild();
                }));
    }
    if (*step == WorkbenchStep::script) {
        // The script screen follows the idea draft as it is typed (the quote and the generate button read it).
        const WorkbenchPageActions actions(m_page->actionInputs(m_dialogContext));
        // The registry may be absent or already disposed. The script step then still follows its
        // projection, but typing alone does not cause a rebuild.
        if (const std::shared_ptr<WorkbenchDraftRegistry> drafts = actions.drafts(); drafts && !drafts->isDisposed())
            m_drafts = drafts->onChanged([self](const WorkbenchDraftKey&) {
                if (self)
                    self->scheduleRebuild();
            });
        m_quoteWatch = new ScriptStepQuoteWatch(scope, m_scriptModel, this);
        // The gallery under the idea: the home feature's paged list, a new one for another account.
        using Gallery = std::shared_ptr<InspirationsPageController>;
        // With fireImmediately the present gallery arrives during this call. Otherwise the script
        // model would keep the null that release gave it until the gallery is next replaced.
        m_inspirations = scope.listen(inspirationsPageControllerProvider,
                                      std::function<void(const std::optional<Gallery>&, const Gallery&)>(
                                          [self](const std::optional<Gallery>&, const Gallery& next) {
                                              if (self)
                                                  self->followGallery(next.get());
                                          }),
                                      fireImmediately);
        // The script and assets branches share m_mentionCandidates. Only one of them runs per
        // follow, and release has deleted the earlier source, so the pointer is free here.
        m_mentionCandidates = MentionCandidateFetchSource::overScope(scope, this);
        m_scriptModel->setMentionCandidates(m_mentionCandidates);
    }
    if (*step == WorkbenchStep::assets) {
        // The composer's request field mentions the project's prompt assets.
        m_mentionCandidates = MentionCandidateFetchSource::overScope(scope, this);
        m_assetsComposer->setMentionCandidates(m_mentionCandidates);
        // The style chip names the project's style from the catalog.
        m_assetsComposer->followStyles(&scope);
    }
    if (*step == WorkbenchStep::preview) {
        m_previewPage->setScope(&scope);
        // A preview load publishes its states without touching the step's own projection.
        m_previewState =
            scope.listen(workbenchProjectionProvider(key.projectId),
                         std::function<void(const WorkbenchProjectionPtr&, const WorkbenchProjectionPtr&)>(
                             [self](const WorkbenchProjectionPtr& previous, const WorkbenchProjectionPtr& next) {
                                 // Only a changed preview state, or a projection that is missing
                                 // on one side, asks for a rebuild. Changes to the step's own
                                 // projection already come through m_projection.
                                 if (self && (!previous || !next || !(previous->previewState == next->previewState)))
                                     self->scheduleRebuild();
                             }));
        // The timeline dims the storyboards that regenerate, as their tasks queue and run.
        const qint64 projectId = m_page->controller()->state().projectId.value_or(0);
        // Without a project id there are no task records to follow. rebuild makes the same test
        // and passes the preview an empty list.
        if (projectId > 0)
            m_tasks = scope.listen(
                workbenchProjectTaskRecordsProvider(projectId),
                std::function<void(const QList<WorkbenchAiTaskRecord>&, const QList<WorkbenchAiTaskRecord>&)>(
                    [self](const QList<WorkbenchAiTaskRecord>&, const QList<WorkbenchAiTaskRecord>&) {
                        if (self)
                            self->scheduleRebuild();
                    }));
    }
    if (*step == WorkbenchStep::storyboard) {
        // The board lays the client's own regenerations over the storyboards as they queue and run.
        const qint64 projectId = m_page->controller()->state().projectId.value_or(0);
        // m_tasks is also used by the preview branch; release has closed the earlier handle, and a
        // single follow fills it for one step at most.
        if (projectId > 0)
            m_tasks = scope.listen(
                workbenchProjectTaskRecordsProvider(projectId),
                std::function<void(const QList<WorkbenchAiTaskRecord>&, const QList<WorkbenchAiTaskRecord>&)>(
                    [self](const QList<WorkbenchAiTaskRecord>&, const QList<WorkbenchAiTaskRecord>&) {
                        if (self)
                            self->scheduleRebuild();
                    }));
        // The board's load state (loading, failed) reaches the screen as it settles, and a reload starts at once.
        if (projectId > 0)
            m_storyboardData = scope.listen(
                projectStoryboardDataProvider(projectId),
                std::function<void(const WorkbenchStoryboardDataState&, const WorkbenchStoryboardDataState&)>(
                    [self](const WorkbenchStoryboardDataState&, const WorkbenchStoryboardDataState&) {
                        if (self)
                            self->scheduleRebuild();
                    }));
    }
    // The first build runs at once instead of being posted, so a projection that is already there
    // reaches the models before follow returns.
    rebuild();
}

void WorkbenchStepHost::scheduleRebuild() {
    // One posted rebuild serves all changes that arrive before it runs: three changes in a row
    // post once and build once.
    if (m_rebuildPosted || !m_page)
        return;
    m_rebuildPosted = true;
    QPointer<WorkbenchStepHost> self(this);
    m_page->scope().read(uiDispatcherProvider)->post([self]() {
        if (!self)
            return;
        // Cleared before the rebuild, not after it, so that a change raised while rebuilding can
        // post the next one. With the flag still set, that change would be dropped.
        self->m_rebuildPosted = false;
        // The page, step or controller may have changed while this waited in the queue; rebuild
        // checks them again itself.
        self->rebuild();
    });
}

void WorkbenchStepHost::reloadWhenReachable(std::function<void()> reload) {
    // An empty function means there is nothing to wait for. Each completed rebuild ends with this
    // call, so once a failed load has recovered the next build drops the wait.
    if (!reload || !m_page || m_page->isDisposed()) {
        m_reloadOnReturn.disarm();
        return;
    }
    Scope& scope = m_page->scope();
    m_reloadOnReturn.arm(scope.read(apiClientProvider)->reachability(), *scope.read(clockProvider),
                         *scope.read(timerSourceProvider), std::move(reload));
}

void WorkbenchStepHost::followGallery(InspirationsPageController* gallery) {
    // Only one gallery is watched at a time, so the link to the earlier one goes first, also when
    // the new gallery is null.
    disconnect(m_galleryChanges);
    m_scriptModel->setInspirations(gallery);
    if (!gallery) {
        m_galleryReload.disarm();
        return;
    }
    const QPointer<WorkbenchStepHost> self(this);
    const QPointer<InspirationsPageController> watched(gallery);
    // Judges the gallery anew on each change: a present load error is passed on as the condition
    // for waiting, and the retry looks again whether the gallery still exists.
    auto align = [self, watched] {
        if (!self || !self->m_page || self->m_page->isDisposed())
            return;
        reloadWhenServiceReturns(self->m_galleryReload, self->m_page->scope(),
                                 watched && watched->loadError().has_value(), [watched] {
                                     if (watched)
                                         watched->retry();
                                 });
    };
    m_galleryChanges = connect(gallery, &InspirationsPageController::changed, this, align);
    // The gallery may have failed before it was connected, and no further signal would tell of
    // that, so its state is checked once right away.
    align();
}

void WorkbenchStepHost::alignDownloadReload() {
    // Both parts matter: a failed list in a dialog that has since been closed is not worth loading
    // again.
    const bool failed = m_previewDownloads->isOpen() && m_previewDownloads->listState() == QLatin1String("failed");
    if (!failed || !m_page || m_page->isDisposed() || !m_followed) {
        m_downloadReload.disarm();
        return;
    }
    const QPointer<EpisodeDownloadDialogModel> downloads = m_previewDownloads;
    // The dialog is asked again when the service returns, because the user may have closed it in
    // the meantime; calling open without that check would bring it back on screen.
    reloadWhenServiceReturns(m_downloadReload, m_page->scope(), true, [downloads] {
        if (downloads && downloads->isOpen())
            downloads->open();
    });
}

// Works over two builds. For style id 5 the first build finds no stored name, notes 5 as asked and
// leaves the label alone; when the catalog answers, the pair of 5 and its name is stored and a
// rebuild posted, and that build takes the label from the pair.
void WorkbenchStepHost::nameScriptStyle(ScriptStepBundle& bundle, const WorkbenchState& state) {
    // Only a style known by its id alone needs the catalog; the state names a chosen one itself.
    if (state.selectedStyle || !state.projectContext || !state.projectContext->styleId)
        return;
    const qint64 styleId = *state.projectContext->styleId;
    // The stored name counts only for the id it was found for, so after a change of style the old
    // name is not shown for the new one.
    if (m_styleName && m_styleName->first == styleId) {
        bundle.view.styleLabel = m_styleName->second;
        return;
    }
    // One catalog read per style id: until it answers (or when it failed) the label says only that one is chosen.
    if (m_styleNameAsked == styleId || m_page->scope().isDisposed())
        return;
    // Noted before the read, so a read that throws is not repeated on every later rebuild for the
    // same id.
    m_styleNameAsked = styleId;
    SharedFuture<WorkbenchStyleCatalog> catalog;
    try {
        catalog = m_page->scope().read(workbenchStylesProvider);
    } catch (...) {
        return;
    }
    QPointer<WorkbenchStepHost> self(this);
    m_styleCatalog = catalog.subscribe([self, catalog, styleId]() {
        if (!self || catalog.hasError())
            return;
        // An id that the catalog does not list gives no name; nothing is stored then and no
        // rebuild is posted, so the label stays as it was.
        if (const std::optional<QString> name = catalogStyleName(catalog.peek(), styleId)) {
            self->m_styleName = std::make_pair(styleId, *name);
            self->scheduleRebuild();
        }
    });
}

void WorkbenchStepHost::rebuild() {
    const std::optional<WorkbenchStep> step = workbenchStepFromNumber(m_step);
    WorkbenchController* controller = m_page && !m_page->isDisposed() ? m_page->controller() : nullptr;
    if (!step || !controller)
        return;
    // Before the controller has a projection there is nothing to build. The test also covers the
    // dereference below, since projectionOnStep hands null back unchanged.
    const WorkbenchProjectionPtr projection = controller->currentProjection();
    if (!projection)
        return;
    const WorkbenchPageActions actions(m_page->actionInputs(m_dialogContext));
    // The state may be on another step than this host, so the projection is first set to the
    // host's step; otherwise the bundle would be of the wrong kind for the models.
    const WorkbenchStepBundle bundle = buildStepBundle(actions, *projectionOnStep(projection, *step));
    std::function<void()> reload;
    if (const auto* script = std::get_if<ScriptStepBundle>(&bundle)) {
        // The bundle is const, so the style name is put into a copy, and that copy is what the
        // model gets.
        ScriptStepBundle named = *script;
        nameScriptStyle(named, projection->state);
        m_scriptModel->setBundle(named);
        if (script->view.modelOptionsFailed)
            reload = script->actions.reloadModelOptions;
    } else if (const auto* assets = std::get_if<AssetsStepBundle>(&bundle)) {
        ScriptCopyHistoryModel::Callbacks callbacks;
        callbacks.select = assets->actions.selectScriptCopy;
        callbacks.replicate = assets->actions.replicateScriptCopy;
        m_copyHistory->setCallbacks(std::move(callbacks));
        m_copyHistory->update(assets->view.scriptCopies, assets->view.currentScriptCopyId,
                              assets->view.scriptConversations);
        // The step callback stays in the model after this build, so it holds the page through a
        // QPointer and does nothing once the page is gone.
        QPointer<WorkbenchPage> page = m_page;
        m_assetsMobile->setScope(&m_page->scope());
        m_assetsMobile->setProjectTitle(projection->state.projectTitle);
        m_assetsMobile->setGoToStep([page](int step) {
            if (page)
                page->goToStep(step);
        });
        m_assetsMobile->setBundle(*assets);
        m_assetsComposer->setBundle(*assets);
    } else if (const auto* storyboard = std::get_if<StoryboardStepBundle>(&bundle)) {
        const qint64 projectId = storyboard->view.projectId.value_or(0);
        const QList<WorkbenchAiTaskRecord> tasks =
            projectId > 0 ? m_page->scope().read(workbenchProjectTaskRecordsProvider(projectId))
                          : QList<WorkbenchAiTaskRecord>{};
        // The board gets the view, the task records and the port together, so all three come from
        // the same build.
        m_storyboardModel->setInputs(storyboard->view, tasks,
                                     pageStoryboardStepPort(actions, *storyboard, m_dialogContext));
        if (storyboard->view.storyboardDataFailed)
            reload = storyboard->actions.reloadStoryboardData;
    } else if (const auto* preview = std::get_if<PreviewStepBundle>(&bundle)) {
        const auto save = preview->exportActions.saveEpisodeDownloads;
        // A save can start long after this build. By then the context may be deleted, in which
        // case data() gives null instead of a dangling pointer.
        const QPointer<QObject> context = m_dialogContext;
        m_previewDownloads->setActions(
            preview->exportActions.episodeDownloadList,
            [save, context](QList<EpisodeDownloadEntry> entries,
                            std::function<void(EpisodeDownloadProgress)> onProgress, CancelToken cancellation) {
                return save(std::move(entries), context.data(), std::move(onProgress), std::move(cancellation));
            });
        const qint64 projectId = preview->view.projectId.value_or(0);
        const QList<WorkbenchAiTaskRecord> tasks =
            projectId > 0 ? m_page->scope().read(workbenchProjectTaskRecordsProvider(projectId))
                          : QList<WorkbenchAiTaskRecord>{};
        PreviewPageActions pageActions;
        pageActions.retryPreview = preview->actions.reloadPreview;
        pageActions.selectEpisode = preview->actions.selectPreviewEpisode;
        // The timeline's item taps open the storyboard step's editors through its own actions.
        m_previewEditors->setPort(pageStoryboardEditorPort(actions, m_dialogContext));
        const QPointer<StoryboardEditorOpener> editors = m_previewEditors;
        pageActions.openStoryboardDetail = [editors](const QString& storyboardId) {
            if (editors)
                editors->openStoryboardDetail(storyboardId);
        };
        pageActions.openVoiceSubtitleEditor = [editors](const QString& storyboardId) {
            if (editors)
                editors->openVoiceSubtitleEditor(storyboardId);
        };
        m_previewPage->setInputs(preview->view, tasks, std::move(pageActions));
        ExportDialogModel::Actions exportActions;
        exportActions.setEpisodeSelected = preview->exportActions.selectExportEpisode;
        exportActions.setAllEpisodesSelected = preview->exportActions.selectAllExportEpisodes;
        exportActions.submit = preview->exportActions.submitExport;
        // The toast uses the same guarded context as the download save above, for the same reason.
        exportActions.toast = [context](const AppToastMessage& message) { showAppToast(context.data(), message); };
        m_previewExport->setScope(&m_page->scope());
        m_previewExport->setInputs(preview->view.projectId, preview->view.episodes, std::move(exportActions),
                                   preview->view.storyboards);
        // Asked after setInputs, so the answer can take this build's preview into account. The
        // reload then goes through the page model's own retry.
        if (m_previewPage->showsFailure()) {
            const QPointer<PreviewPageModel> previewPage = m_previewPage;
            reload = [previewPage] {
                if (previewPage)
                    previewPage->retry();
            };
        }
    }
    // reload is still empty unless a branch above found a failed load, and passing it on empty is
    // what ends a wait left over from an earlier build.
    reloadWhenReachable(std::move(reload));
    // Reached only when a step, a controller and a projection were all there; the early returns
    // above neither count nor report a build.
    ++m_builds;
    emit built();
}

} // namespace mz
