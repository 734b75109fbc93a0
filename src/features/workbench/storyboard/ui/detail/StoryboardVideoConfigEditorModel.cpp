/*
 * Shows and changes the video settings of one shot. Two subscriptions, one to the project's
 * projection and one to the model options, store their latest value and call rebuild. That derives
 * a view from the stored values, fills the controls and signals only when the view differs. A
 * choice in the controls takes the other way: change writes it into the shot's draft through the
 * workbench controller and leaves the view alone, which follows with the next projection.
 */
#include "features/workbench/storyboard/ui/detail/StoryboardVideoConfigEditorModel.h"

#include "features/workbench/storyboard/data/StoryboardDraftStore.h"
#include "features/workbench/storyboard/model/StoryboardShotDrafts.h"

#include "features/workbench/core/controller/WorkbenchControllerProviders.h"
#include "features/workbench/core/project/ModelOptionLoader.h"

#include "core/network/NetworkProviders.h"

namespace mz {

// For example, a draft that sets only a duration of 10 on a project with ratio 16:9 and duration 5
// gives 16:9 and 10.
WorkbenchProjectContext effectiveStoryboardVideoSettings(const WorkbenchProjectContext& project,
                                                         const StoryboardShotDraft& draft) {
    WorkbenchProjectContext effective = project;
    if (draft.videoModelId())
        effective.videoModelId = *draft.videoModelId();
    if (draft.videoRatio())
        effective.videoRatio = *draft.videoRatio();
    if (draft.videoResolution())
        effective.videoResolution = *draft.videoResolution();
    // The draft holds the duration as a 64-bit number, the project context as an int, hence the
    // conversion.
    if (draft.videoDuration())
        effective.videoDuration = int(*draft.videoDuration());
    return effective;
}

WorkbenchProjectContext fitStoryboardVideoSettings(const WorkbenchProjectContext& settings,
                                                   const QList<WorkbenchModelOption>& models) {
    // An empty catalogue has no first model to fall back on.
    if (models.isEmpty())
        return settings;
    const VideoSettingsSelection fitted = normalizeVideoSettings(models, settings);
    // The copy carries over what is not a video setting; only the four fitted fields are replaced.
    WorkbenchProjectContext result = settings;
    result.videoModelId = fitted.videoModelId;
    result.videoRatio = fitted.videoRatio;
    result.videoResolution = fitted.videoResolution;
    result.videoDuration = fitted.videoDuration;
    return result;
}

// The order of the tests decides what is shown. The view starts as loading, so each plain return
// means "still waiting". A missing state or draft is tested before the options, so a failed
// catalogue shows as an error only once the shot's draft is there.
StoryboardVideoConfigView chooseStoryboardVideoConfigView(bool available, const std::optional<WorkbenchState>& state,
                                                          const QString& storyboardId,
                                                          const AsyncValue<WorkbenchModelOptions>& options) {
    using Kind = StoryboardVideoConfigView::Kind;
    StoryboardVideoConfigView view;
    if (!available) {
        view.kind = Kind::none;
        view.noneText = storyboardVideoConfigTexts::unavailable;
        return view;
    }
    // Without a shot the project's own settings are shown, read-only; a shot's wait for its draft.
    const bool forShot = !storyboardId.trimmed().isEmpty();
    const StoryboardShotDraft* draft = state && forShot ? storedStoryboardDraft(*state, storyboardId) : nullptr;
    if (!state || !state->projectContext || (forShot && !draft))
        return view;
    // An error wins even when the options also carry a value.
    if (options.hasError()) {
        view.kind = Kind::error;
        return view;
    }
    if (!options.value)
        return view;
    // Only complete models count, so a loaded catalogue that has none of them ends in the none
    // view instead of loading for good.
    const QList<WorkbenchModelOption> models = completeVideoModels(*options.value);
    if (models.isEmpty()) {
        view.kind = Kind::none;
        view.noneText = storyboardVideoConfigTexts::noModel;
        return view;
    }
    view.kind = Kind::controls;
    view.fitted = fitStoryboardVideoSettings(
        draft ? effectiveStoryboardVideoSettings(*state->projectContext, *draft) : *state->projectContext, models);
    // The controls stay visible but locked while the project context is being saved or the options
    // load again. Without a shot there is no draft, which locks them too.
    view.enabled = draft && !state->contextSaving && !options.isLoading();
    return view;
}

StoryboardShotDraft withStoryboardVideoSelection(const StoryboardShotDraft& draft,
                                                 const VideoSettingsSelection& selection) {
    StoryboardShotDraftChanges changes;
    changes.videoModelId = Settable<qint64>(std::optional<qint64>(selection.videoModelId));
    changes.videoRatio = Settable<QString>(std::optional<QString>(selection.videoRatio));
    changes.videoResolution = Settable<QString>(std::optional<QString>(selection.videoResolution));
    changes.videoDuration = Settable<qint64>(std::optional<qint64>(selection.videoDuration));
    return draft.copyWith(changes);
}

// A layout other than "compact" becomes "footer". The id is trimmed, so a blank one is empty,
// which is what change tests for. The controls are made in the initializer list because follow can
// deliver current values at once and so run rebuild, which fills them.
StoryboardVideoConfigEditorModel::StoryboardVideoConfigEditorModel(Scope& scope, qint64 controllerKey,
                                                                   const QString& storyboardId, const QString& layout,
                                                                   bool available, Toast errorToast, QObject* parent)
    : QObject(parent), m_scope(&scope), m_controllerKey(controllerKey), m_storyboardId(storyboardId.trimmed()),
      m_layout(layout == QLatin1String("compact") ? layout : QStringLiteral("footer")), m_available(available),
      m_errorToast(std::move(errorToast)), m_controls(new StoryboardVideoSettingsControlsModel(this)) {
    QPointer<StoryboardVideoConfigEditorModel> self(this);
    m_controls->setChangeHandler([self](const VideoSettingsSelection& selection) {
        if (self)
            self->change(selection);
    });
    follow();
    // Needed when the editor starts unavailable: follow then subscribes to nothing, and without
    // this call the view would stay at loading.
    rebuild();
}

// Turning unavailable keeps the last state and options, but the view is chosen by availability
// first, so they do not show. Turning available again subscribes anew and brings in current
// values.
void StoryboardVideoConfigEditorModel::setAvailable(bool available) {
    if (available == m_available)
        return;
    m_available = available;
    follow();
    rebuild();
}

void StoryboardVideoConfigEditorModel::follow() {
    if (!m_available) {
        m_stateWatch.close();
        m_optionsWatch.close();
        return;
    }
    QPointer<StoryboardVideoConfigEditorModel> self(this);
    std::function<void(const std::optional<WorkbenchProjectionPtr>&, const WorkbenchProjectionPtr&)> onState =
        [self](const std::optional<WorkbenchProjectionPtr>&, const WorkbenchProjectionPtr& projection) {
            if (!self)
                return;
            // A null projection clears the state, which puts the view back to loading.
            self->m_state = projection ? std::optional<WorkbenchState>(projection->state) : std::nullopt;
            self->rebuild();
        };
    m_stateWatch = m_scope->listen(workbenchProjectionProvider(m_controllerKey), std::move(onState), fireImmediately);
    using Options = AsyncValue<WorkbenchModelOptions>;
    std::function<void(const std::optional<Options>&, const Options&)> onOptions = [self](const std::optional<Options>&,
                                                                                          const Options& next) {
        if (!self)
            return;
        self->m_options = next;
        self->rebuild();
    };
    m_optionsWatch = m_scope->listen(workbenchModelOptionsProvider, std::move(onOptions), fireImmediately);
}

void StoryboardVideoConfigEditorModel::rebuild() {
    StoryboardVideoConfigView next = chooseStoryboardVideoConfigView(m_available, m_state, m_storyboardId, m_options);
    // The controls are filled before changed is emitted, so a view that switches to them finds
    // them ready. They are filled even when the view turns out equal, because the model list may
    // have changed while the fitted settings did not.
    if (next.kind == StoryboardVideoConfigView::Kind::controls && m_options.value)
        m_controls->setInputs(*m_options.value, next.fitted, next.enabled, m_layout);
    QPointer<StoryboardVideoConfigEditorModel> self(this);
    // This runs before the early return below, so it learns of the error state at every rebuild,
    // also when the view is the same. Invalidating the provider brings the new result back through
    // the options subscription.
    reloadWhenServiceReturns(m_reloadOnReturn, *m_scope, next.kind == StoryboardVideoConfigView::Kind::error, [self] {
        if (self && !self->m_scope->isDisposed())
            self->m_scope->invalidate(workbenchModelOptionsProvider);
    });
    // Projections also arrive for changes that have nothing to do with this shot's video settings;
    // those end here without a signal.
    if (next == m_view)
        return;
    m_view = std::move(next);
    emit changed();
}

QString StoryboardVideoConfigEditorModel::viewName() const {
    switch (m_view.kind) {
    case StoryboardVideoConfigView::Kind::loading:
        return QStringLiteral("loading");
    case StoryboardVideoConfigView::Kind::none:
        return QStringLiteral("none");
    case StoryboardVideoConfigView::Kind::error:
        return QStringLiteral("error");
    case StoryboardVideoConfigView::Kind::controls:
        return QStringLiteral("controls");
    }
    return QStringLiteral("loading");
}

QString StoryboardVideoConfigEditorModel::message() const {
    switch (m_view.kind) {
    case StoryboardVideoConfigView::Kind::loading:
        return storyboardVideoConfigTexts::loading;
    case StoryboardVideoConfigView::Kind::none:
        return m_view.noneText;
    case StoryboardVideoConfigView::Kind::error:
        return storyboardVideoConfigTexts::failed;
    case StoryboardVideoConfigView::Kind::controls:
        return QString();
    }
    return QString();
}

// Starts from the draft as it stands in the controller now, not from the state last received, so
// that other edits stored in the meantime are kept. If the shot has no draft, the choice is not
// stored and the toast says so.
void StoryboardVideoConfigEditorModel::change(const VideoSettingsSelection& selection) {
    if (m_storyboardId.isEmpty())
        return;
    const std::shared_ptr<WorkbenchController> controller = m_scope->read(workbenchControllerProvider(m_controllerKey));
    // A local copy, so the draft found in it stays valid while the save changes the controller's
    // state.
    const WorkbenchState state = controller->state();
    const StoryboardShotDraft* found = storedStoryboardDraft(state, m_storyboardId);
    if (!found) {
        if (m_errorToast)
            m_errorToast(storyboardVideoConfigTexts::draftMissing);
        return;
    }
    saveStoryboardDraft(*controller, m_storyboardId, withStoryboardVideoSelection(*found, selection));
}

} // namespace mz
