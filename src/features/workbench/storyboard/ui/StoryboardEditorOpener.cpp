/*
 * Opens and closes two storyboard dialogs, the detail editor and the voice subtitle editor. An
 * open call runs an action from `m_actions`; the action comes back through the hooks with the
 * loaded detail, and `presentDetail` or `presentVoice` builds the editor. `m_detailLoading` and
 * `m_detailRequest` decide whether a finished detail load still counts, and `m_submitting` holds
 * the shots being submitted. `dialogsChanged` announces changes in what is open or loading.
 */
#include "features/workbench/storyboard/ui/StoryboardEditorOpener.h"

#include "core/async/Detached.h"
#include "features/workbench/storyboard/ui/detail/StoryboardDetailEditorModel.h"
#include "features/workbench/storyboard/ui/voice/VoiceSubtitleEditorOpening.h"

namespace mz {

namespace {

// Wraps a result known at once, because `onGenerate` is a plain lambda and has to return a task
// from each branch.
QCoro::Task<WorkbenchCommandResult<>> storyboardEditorOpenerResult(WorkbenchCommandResult<> result) {
    co_return result;
}

} // namespace

StoryboardEditorOpener::StoryboardEditorOpener(QObject* parent) : QObject(parent) {
    rebuildActions();
}

StoryboardEditorOpener::~StoryboardEditorOpener() {
    // Its holder is going too: the editors close without telling anyone.
    blockSignals(true);
    closeAll();
}

void StoryboardEditorOpener::setPort(StoryboardStepPort port) {
    m_port = std::move(port);
    rebuildActions();
}

// The hooks copy the port's state reader and the action set takes its forwarders, so this must run
// again after each port change. They hold a `QPointer`, since an action may finish after the
// opener is gone.
void StoryboardEditorOpener::rebuildActions() {
    QPointer<StoryboardEditorOpener> self(this);
    StoryboardActionHooks hooks;
    hooks.state = m_port.state;
    hooks.mounted = [self] { return !self.isNull(); };
    hooks.toast = [self](AppFeedbackTone tone, QString message) {
        if (self)
            self->toast(tone, message);
    };
    hooks.showDetailEditor = [self](StoryboardDetailWithHistory detail) {
        if (self)
            self->presentDetail(std::move(detail));
    };
    hooks.showVoiceSubtitleEditor = [self](StoryboardDetailWithHistory detail, qint64 projectId, qint64 storyboardId) {
        if (self)
            self->presentVoice(detail, projectId, storyboardId);
    };
    m_actions = makeStoryboardStepActionSet(m_port.forwarders, std::move(hooks));
}

QObject* StoryboardEditorOpener::detailEditorObject() const {
    return m_detailEditor.data();
}

StoryboardDetailEditorModel* StoryboardEditorOpener::detailEditor() const {
    return m_detailEditor.data();
}

VoiceSubtitleEditorModel* StoryboardEditorOpener::voiceEditor() const {
    return m_voiceEditor.data();
}

// An own toast handler wins over the port's; with neither the message is dropped.
void StoryboardEditorOpener::toast(AppFeedbackTone tone, const QString& message) {
    if (m_toast)
        m_toast(tone, message);
    else if (m_port.toast)
        m_port.toast(tone, message);
}

void StoryboardEditorOpener::openStoryboardDetail(const QString& storyboardId) {
    runDetached(QStringLiteral("storyboard.opener.detail"), openDetailLoading(this, storyboardId));
}

// The loading flag is raised before the action starts, because `presentDetail` ignores a detail
// that arrives without it.
QCoro::Task<> StoryboardEditorOpener::openDetailLoading(QPointer<StoryboardEditorOpener> self, QString storyboardId) {
    const quint64 request = ++self->m_detailRequest;
    self->m_detailLoading = true;
    QCoro::Task<> opening = self->m_actions.openStoryboardDetail(storyboardId);
    // A refusal answers at once: then no loading frame shows at all.
    if (opening.isReady()) {
        self->m_detailLoading = false;
        co_return;
    }
    emit self->dialogsChanged();
    co_await std::move(opening);
    // Nothing is left to do if the opener is gone, a newer open or a close raised the number, or
    // `presentDetail` already lowered the flag. Otherwise the action ended without an editor, and
    // the loading frame is taken down.
    if (!self || self->m_detailRequest != request || !self->m_detailLoading)
        co_return;
    self->m_detailLoading = false;
    emit self->dialogsChanged();
}

void StoryboardEditorOpener::presentDetail(StoryboardDetailWithHistory detail) {
    // Closed while it loaded: nothing opens.
    if (!m_detailLoading)
        return;
    m_detailLoading = false;
    // `m_detail` marks the dialog as open, even when there is no live scope and so no editor;
    // `closeDetail` goes by it.
    m_detail = std::move(detail);
    if (StoryboardDetailEditorModel* previous = std::exchange(m_detailEditor, nullptr))
        previous->deleteLater();
    if (m_port.scope && !m_port.scope->isDisposed()) {
        QPointer<StoryboardEditorOpener> self(this);
        StoryboardDetailEditorModel::Inputs inputs;
        inputs.storyboard = m_detail->storyboard;
        inputs.storyboard.historyCoverUrls = m_detail->historyCoverUrls;
        // The editor gets the state as it is now, or the initial one without a state reader.
        inputs.state = m_port.state ? m_port.state() : WorkbenchState::initial();
        inputs.controllerKey = m_port.controllerKey;
        inputs.errorToast = [self](const QString& message) {
            if (self)
                self->toast(AppFeedbackTone::error, message);
        };
        inputs.onGenerate = [self](WorkbenchV2Storyboard storyboard,
                                   std::optional<StoryboardVideoGenerationRequest> request) {
            if (!self)
                return storyboardEditorOpenerResult(WorkbenchCommandResult<>::cancelled());
            // A handler set from outside replaces the whole submission below, including the check
            // for repeats.
            if (self->m_detailGenerate)
                return self->m_detailGenerate(std::move(storyboard), std::move(request));
            // The submission runs on after the dialog has closed; a shot still being submitted keeps it open.
            if (self->m_submitting.contains(storyboard.id)) {
                self->toast(AppFeedbackTone::info, QStringLiteral("该镜头正在生成中"));
                return storyboardEditorOpenerResult(WorkbenchCommandResult<>::cancelled());
            }
            // Runs up to its first wait within this call, so the shot is already marked when a
            // second attempt comes. `applied` below therefore means the submission was started,
            // not that it succeeded.
            runDetached(QStringLiteral("storyboard.opener.generate"),
                        submitFromDetail(self, std::move(storyboard), std::move(request)));
            // Tested again because that first stretch runs foreign code, which may have destroyed
            // the opener.
            if (self)
                self->closeDetail();
            return storyboardEditorOpenerResult(WorkbenchCommandResult<>::applied());
        };
        m_detailEditor = new StoryboardDetailEditorModel(*m_port.scope, std::move(inputs), this);
    }
    emit dialogsChanged();
}

// Submits one shot and keeps its id in `m_submitting` meanwhile. The action is copied because
// `setPort` may replace `m_actions` during the wait, and the id because the storyboard is moved
// away.
QCoro::Task<> StoryboardEditorOpener::submitFromDetail(QPointer<StoryboardEditorOpener> self,
                                                       WorkbenchV2Storyboard storyboard,
                                                       std::optional<StoryboardVideoGenerationRequest> request) {
    const auto generate = self->m_actions.generateShotVideo;
    const QString mark = storyboard.id;
    self->m_submitting.insert(mark);
    std::exception_ptr error;
    try {
        QCoro::Task<WorkbenchCommandResult<>> submission = generate(std::move(storyboard), std::move(request));
        const WorkbenchCommandResult<> result = co_await std::move(submission);
        toastStoryboardCommandFailure(result, QStringLiteral("storyboard.opener.generate_refused"),
                                      [self](AppFeedbackTone tone, QString message) {
                                          if (self)
                                              self->toast(tone, message);
                                      });
    } catch (...) {
        // Held back until the mark is removed; a mark left behind would make `onGenerate` refuse
        // this shot from then on.
        error = std::current_exception();
    }
    if (self)
        self->m_submitting.remove(mark);
    if (error)
        std::rethrow_exception(error);
}

// Unlike the detail, this has no loading state: nothing changes until the action calls
// `presentVoice`.
void StoryboardEditorOpener::openVoiceSubtitleEditor(const QString& storyboardId) {
    runDetached(QStringLiteral("storyboard.opener.voice"), m_actions.openVoiceSubtitleEditorById(storyboardId));
}

void StoryboardEditorOpener::presentVoice(const StoryboardDetailWithHistory& detail, qint64 projectId,
                                          qint64 storyboardId) {
    // At most one voice editor is open, so a previous one closes first.
    closeVoice();
    const std::optional<qint64> copyId = m_port.state ? m_port.state().currentScriptCopyId : std::nullopt;
    m_voiceEditor = openStoryboardVoiceEditor(m_port.scope, detail, projectId, storyboardId, copyId,
                                              m_port.forwarders.regenerateDialogue, this);
    connect(m_voiceEditor, &VoiceSubtitleEditorModel::closeRequested, this, &StoryboardEditorOpener::closeVoice);
    // The service restores no version: the controller answers with its notice and the shown storyboard.
    const auto restore = m_port.forwarders.restoreVersion;
    // Copied for the callback, which can run long after the `detail` reference has ended.
    const WorkbenchV2Storyboard shown = detail.storyboard;
    m_voiceEditor->setRestoreVersion([restore, shown](int version) {
        if (restore)
            restore(shown, shown, version);
    });
    emit dialogsChanged();
}

// While the first detail is still loading there is no editor to remove: lowering the flag makes
// `presentDetail` drop the result, and raising the number silences the waiting
// `openDetailLoading`. If request 1 is closed, the number becomes 2 and the next open takes 3, so
// the end of request 1 no longer matches.
void StoryboardEditorOpener::closeDetail() {
    if (m_detailLoading && !m_detail) {
        m_detailLoading = false;
        ++m_detailRequest;
        emit dialogsChanged();
        return;
    }
    if (!m_detail)
        return;
    m_detail.reset();
    // Deleted later, not now: `onGenerate` calls this from a callback handed to that very editor,
    // which must survive until the call returns.
    if (StoryboardDetailEditorModel* editor = std::exchange(m_detailEditor, nullptr))
        editor->deleteLater();
    emit dialogsChanged();
}

void StoryboardEditorOpener::closeVoice() {
    VoiceSubtitleEditorModel* editor = std::exchange(m_voiceEditor, nullptr);
    if (!editor)
        return;
    // Cut off before `close()`, so a `closeRequested` sent while closing does not lead back here.
    disconnect(editor, nullptr, this, nullptr);
    editor->close();
    editor->deleteLater();
    emit dialogsChanged();
}

void StoryboardEditorOpener::closeAll() {
    closeVoice();
    closeDetail();
}

} // namespace mz
