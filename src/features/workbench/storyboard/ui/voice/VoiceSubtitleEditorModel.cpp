/*
 * Runs the editing of one shot's dialogue, from loading its detail to submitting the changed
 * lines. The detail arrives through the constructor or loadDetail, passes through setDetail and
 * becomes rows in rebuildRows, which also merges in edited text and the voice and emotion choices
 * stored by line key. Slow work runs in static coroutines that hold a QPointer and check it,
 * together with m_closed, after their await, since the editor may be closed or deleted meanwhile.
 * overScope wires the dependencies to a scope and guards later use of it with a lifetime flag.
 * close ends the quote watch, playback and the pending reload before it asks the owner to close.
 */
#include "VoiceSubtitleEditorModel.h"

#include "VoicePickerModel.h"
#include "VoiceSubtitlePreviewModel.h"

#include "features/workbench/core/project/CreationCatalog.h"
#include "features/workbench/operations/pricing/WorkbenchQuoteProviders.h"
#include "features/workbench/storyboard/model/StoryboardVideoRequest.h"

#include "core/async/Detached.h"
#include "core/async/SharedFuture.h"
#include "core/logging/LogEvent.h"
#include "core/network/NetworkProviders.h"
#include "core/scope/PlatformProviders.h"

namespace mz {

namespace {

inline const QString voiceEditorSubmitFailed = QStringLiteral("分镜重新生成提交失败，请重试");

QCoro::Task<std::optional<StoryboardDialogueDetail>> voiceEditorNoDialogue(qint64, qint64) {
    co_return std::nullopt;
}

// The scope is held as a raw pointer, so the flag is read before the pointer is used; a scope that
// has ended gives an empty list. The shared future is a local of the coroutine and so lives
// through the await.
QCoro::Task<QList<VoiceOption>> voiceEditorScopeVoices(Scope* scope, std::shared_ptr<const bool> alive) {
    if (!*alive)
        co_return QList<VoiceOption>();
    const SharedFuture<QList<VoiceOption>> voices = scope->read(creationVoicesProvider);
    co_return co_await voices;
}

QCoro::Task<QList<Emotion>> voiceEditorScopeEmotions(Scope* scope, std::shared_ptr<const bool> alive) {
    if (!*alive)
        co_return QList<Emotion>();
    const SharedFuture<QList<Emotion>> emotions = scope->read(creationEmotionsProvider);
    co_return co_await emotions;
}

} // namespace

// The default source answers with no detail and no failure, so the editor ends in the "loaded"
// state without rows.
const Provider<StoryboardDialogueSource> storyboardDialogueSourceProvider("storyboardDialogueSourceProvider", [](Ref&) {
    return StoryboardDialogueSource(&voiceEditorNoDialogue);
});

// Members are initialised in declaration order, so m_inputs and m_deps are filled before the
// preview, the samples and the lines read them. The parameters themselves are already moved from
// by then, which is why the initialisers use the members.
VoiceSubtitleEditorModel::VoiceSubtitleEditorModel(VoiceSubtitleEditorInputs inputs, VoiceSubtitleEditorDeps deps,
                                                   QObject* parent)
    : QObject(parent), m_inputs(std::move(inputs)), m_deps(std::move(deps)),
      m_rows(new KeyedListModel({"index", "lineText", "voiceName", "emotionName"}, this)),
      m_preview(new VoiceSubtitlePreviewModel(m_deps.createVideo, this)),
      m_samples(new VideoPlaybackHolder(m_deps.samples, this)),
      m_lines(parseDialogueLines(m_inputs.storyboard.rawDialogue)) {
    if (!m_deps.loadDialogue)
        m_deps.loadDialogue = &voiceEditorNoDialogue;
    connect(m_samples, &VideoPlaybackHolder::playingKeyChanged, this, &VoiceSubtitleEditorModel::changed);
    m_preview->setStoryboard(m_inputs.storyboard);
    if (m_deps.watchQuote) {
        // The listener can run inside watchQuote, before m_quoteWatch is assigned, so it touches
        // only the editor's quote. The QPointer and m_closed turn a late notification into a
        // no-op.
        QPointer<VoiceSubtitleEditorModel> self(this);
        m_quoteWatch = m_deps.watchQuote(quoteRequest(), [self](const QuoteProviderState& state) {
            if (!self || self->m_closed)
                return;
            self->m_quote = state;
            emit self->changed();
        });
    }
    // A given detail skips the load and the "loading" state. Otherwise the load starts right here,
    // as QCoro tasks run eagerly: a source that answers without suspending has finished before the
    // constructor returns.
    if (m_inputs.initialDetail) {
        setDetail(m_inputs.initialDetail, false);
    } else {
        runDetached(QStringLiteral("voice-subtitle.detail"), loadDetail(QPointer(this)));
    }
}

VoiceSubtitleEditorModel* VoiceSubtitleEditorModel::overScope(Scope& scope, VoiceSubtitleEditorInputs inputs,
                                                              VoiceSubtitleEditorDeps::Regenerate regenerate,
                                                              QObject* parent) {
    VoiceSubtitleEditorDeps deps;
    deps.regenerate = std::move(regenerate);
    deps.loadDialogue = scope.read(storyboardDialogueSourceProvider);
    // The lambdas below outlive this call and keep only a raw scope pointer, so they test alive
    // before they use it.
    Scope* held = &scope;
    const std::shared_ptr<const bool> alive = workbenchScopeLifetime(scope);
    // Regenerating a shot remakes its video: the price is the shot's own video quote, the one its card shows.
    const std::optional<ShotVideoQuoteKey> shotQuote =
        storyboardVideoPricingOperation(std::nullopt, inputs.storyboard, inputs.projectId, inputs.scriptCopyId);
    // The request passed in is ignored: the quote key was worked out once, from the inputs, and
    // later edits to the lines do not change it.
    deps.watchQuote = [held, alive, shotQuote](PricingOperationRequest,
                                               std::function<void(const QuoteProviderState&)> listener) {
        if (!*alive)
            return Subscription();
        if (!shotQuote) {
            // Without the shot's copy or versions nothing can be priced.
            listener(QuoteProviderState{std::nullopt, false, true});
            return Subscription();
        }
        using Quote = AsyncValue<PricingOperationSession>;
        // The provider's value, loading and error are mapped to the three fields of
        // QuoteProviderState. The previous value is not needed, and fireImmediately delivers the
        // current state at once.
        std::function<void(const std::optional<Quote>&, const Quote&)> forward = [listener](const std::optional<Quote>&,
                                                                                            const Quote& next) {
            listener(QuoteProviderState{next.value, next.isLoading(), next.hasError()});
        };
        return held->listen(storyboardVideoQuoteProvider(*shotQuote), std::move(forward), fireImmediately);
    };
    deps.loadVoices = [held, alive] { return voiceEditorScopeVoices(held, alive); };
    deps.loadEmotions = [held, alive] { return voiceEditorScopeEmotions(held, alive); };
    deps.createVideo = scope.read(videoControllerFactoryProvider);
    deps.samples = VideoPlaybackHolder::adapterFactoryOver(deps.createVideo);
    deps.timers = scope.read(timerSourceProvider);
    // With the scope gone there is nothing left to watch for the service's return, so a pending
    // reload is disarmed.
    deps.reloadOnReturn = [held, alive](ReachabilityReload& pending, bool failed, std::function<void()> reload) {
        if (*alive)
            reloadWhenServiceReturns(pending, *held, failed, std::move(reload));
        else
            pending.disarm();
    };
    return new VoiceSubtitleEditorModel(std::move(inputs), std::move(deps), parent);
}

// Does the releasing part of close without emitting closeRequested. An open voice picker is a
// child object, so QObject deletes it and its own destructor disposes it.
VoiceSubtitleEditorModel::~VoiceSubtitleEditorModel() {
    if (!m_closed) {
        m_closed = true;
        m_quoteWatch.close();
        m_samples->dispose();
        m_preview->dispose();
    }
}

QString VoiceSubtitleEditorModel::shotLabelFor(const WorkbenchV2Storyboard& storyboard) {
    // Shot 3 becomes "03", while 123 keeps its three digits. The title goes in last, so a "%1"
    // inside it is not taken for a placeholder.
    return QStringLiteral("镜头 %1 · %2").arg(storyboard.shotNo, 2, 10, QLatin1Char('0')).arg(storyboard.title);
}

QStringList VoiceSubtitleEditorModel::historyThumbnailsFor(const QString& coverUrl,
                                                           const QStringList& historyCoverUrls) {
    // Empty addresses keep their place, so a position here stays the version number that
    // restoreVersion takes. With five history covers the result is the current cover and the first
    // two of them.
    QStringList places{coverUrl.trimmed()};
    for (const QString& url : historyCoverUrls) {
        if (places.size() >= 3)
            break;
        places.append(url.trimmed());
    }
    return places;
}

void VoiceSubtitleEditorModel::setWidth(qreal width) {
    if (qFuzzyCompare(width + 1, m_width + 1))
        return;
    m_width = width;
    emit layoutChanged();
    // showsSubtitle depends on compact but is notified by changed, so a new width has to emit both
    // signals.
    emit changed();
}

QString VoiceSubtitleEditorModel::emotionText() const {
    const QString emotion = m_inputs.storyboard.emotion.trimmed();
    return emotion.isEmpty() ? QStringLiteral("未提供情感") : emotion;
}

QStringList VoiceSubtitleEditorModel::historyThumbnails() const {
    return historyThumbnailsFor(m_inputs.storyboard.coverUrl, m_inputs.historyCoverUrls);
}

QString VoiceSubtitleEditorModel::dataState() const {
    // Loading is tested first because a retry sets m_detailLoading while m_detailFailed is still
    // true from the last attempt.
    if (m_detailLoading)
        return QStringLiteral("loading");
    return m_detailFailed ? QStringLiteral("failed") : QStringLiteral("loaded");
}

bool VoiceSubtitleEditorModel::showsSubtitle() const {
    return VoiceSubtitlePreviewModel::showsSubtitle(subtitleText(), compact());
}

QString VoiceSubtitleEditorModel::regenerateLabel() const {
    return m_submitting ? QStringLiteral("提交中...") : quoteBadgeLabel(QStringLiteral("重新生成"), m_quote);
}

bool VoiceSubtitleEditorModel::regenerateEnabled() const {
    // The row count is compared with the lines because rebuildRows can keep the old rows when the
    // list refuses new ones.
    return !m_closed && m_detail && hasRows() && currentLines().isInStepWith(m_rows->count()) && !m_submitting;
}

QStringList VoiceSubtitleEditorModel::emotionNames() const {
    QStringList names;
    for (const Emotion& emotion : m_emotions)
        names.append(emotion.name);
    return names;
}

PricingOperationRequest VoiceSubtitleEditorModel::quoteRequest() const {
    PricingOperationRequest::Options options;
    options.storyboardId = m_inputs.storyboardId;
    return PricingOperationRequest(PricingTask::storyboardRegeneration, m_inputs.projectId, options);
}

// self is used without a check before the await, since the coroutine starts at once in a live
// editor. Calling the source inside the try makes a plain throw count as a failed load, just like
// a failure during the wait.
QCoro::Task<void> VoiceSubtitleEditorModel::loadDetail(QPointer<VoiceSubtitleEditorModel> self) {
    std::optional<StoryboardDialogueDetail> detail;
    bool failed = false;
    try {
        QCoro::Task<std::optional<StoryboardDialogueDetail>> loading =
            self->m_deps.loadDialogue(self->m_inputs.projectId, self->m_inputs.storyboardId);
        detail = co_await std::move(loading);
    } catch (...) {
        failed = true;
    }
    if (!self || self->m_closed)
        co_return;
    self->setDetail(std::move(detail), failed);
}

void VoiceSubtitleEditorModel::setDetail(std::optional<StoryboardDialogueDetail> detail, bool failed) {
    // A failed load drops an earlier detail, so the rows empty as well.
    m_detail = failed ? std::nullopt : std::move(detail);
    m_detailLoading = false;
    m_detailFailed = failed;
    // The hook is called after a success too, with failed false. When the reload runs it shows
    // "loading" first, then loadDetail leads back here, so another failure reaches the hook again.
    if (m_deps.reloadOnReturn) {
        QPointer<VoiceSubtitleEditorModel> self(this);
        m_deps.reloadOnReturn(m_reloadOnReturn, failed && !m_closed, [self] {
            if (!self || self->m_closed)
                return;
            self->m_detailLoading = true;
            emit self->changed();
            runDetached(QStringLiteral("voice-subtitle.detail"), loadDetail(self));
        });
    }
    rebuildRows();
}

// Voice and emotion choices are stored under this key, so it uses the entry's id and a choice
// follows its entry if a reload changes the order. Storyboard "7" with entry "a3" gives
// "storyboard-7-line-a3". Without a matching entry the index stands in for the id.
QString VoiceSubtitleEditorModel::lineKey(int index) const {
    const QString storyboardId =
        m_detail && !m_detail->storyboardId.isEmpty() ? m_detail->storyboardId : m_inputs.storyboard.id;
    const QString entryId = m_detail && index >= 0 && index < m_detail->entries.size() ? m_detail->entries.at(index).id
                                                                                       : QString::number(index);
    return QStringLiteral("storyboard-%1-line-%2").arg(storyboardId, entryId);
}

// Builds the full row list from the detail; without one the list is empty. changed is emitted even
// if the list refuses the rows, because dataState and other properties may have changed as well.
void VoiceSubtitleEditorModel::rebuildRows() {
    QList<KeyedListModel::Row> rows;
    if (m_detail) {
        const DialogueLines lines = currentLines();
        for (int i = 0; i < m_detail->entries.size(); ++i) {
            const QString key = lineKey(i);
            QString text = m_detail->entries.at(i).line;
            // Text from the current lines wins over the entry's own. The checks matter because the
            // lines are JSON: a missing or non-string "line" falls back to the entry instead of
            // throwing.
            if (i < lines.lines.size() && lines.lines.at(i).contains("line") && lines.lines.at(i)["line"].is_string())
                text = QString::fromStdString(lines.lines.at(i)["line"].get<std::string>());
            // A row without a choice shows an empty voice name, but the shot's own emotion.
            const auto voice = m_voiceChoices.constFind(key);
            const auto emotion = m_emotionChoices.constFind(key);
            rows.append({key,
                         {i, text, voice != m_voiceChoices.cend() ? voice->name : QString(),
                          emotion != m_emotionChoices.cend() ? emotion->name : emotionText()}});
        }
    }
    try {
        m_rows->apply(std::move(rows));
    } catch (...) {
        // Two entries of one id: the rows stay as they were.
        logEvent(QStringLiteral("voice_subtitle.rows_refused"),
                 {{QStringLiteral("storyboard"), m_inputs.storyboard.id}});
    }
    emit changed();
}

void VoiceSubtitleEditorModel::setLineText(int index, const QString& text) {
    if (m_closed)
        return;
    // The edit is applied to currentLines, which takes the detail into account, and the result is
    // stored as the new base. An old submission error is cleared with it.
    m_lines = currentLines().withLineText(index, text);
    m_errorText.reset();
    rebuildRows();
}

void VoiceSubtitleEditorModel::submit() {
    if (m_closed || m_submitting || !regenerateEnabled())
        return;
    const std::optional<QString> payload = currentLines().toPayload();
    if (!payload || !m_deps.regenerate)
        return;
    // Set before the coroutine is created, because it starts running at once; from here
    // regenerateEnabled is false and a second submit returns early.
    m_submitting = true;
    m_errorText.reset();
    emit changed();
    runDetached(QStringLiteral("voice-subtitle.regenerate"), submitBody(QPointer(this), *payload));
}

QCoro::Task<void> VoiceSubtitleEditorModel::submitBody(QPointer<VoiceSubtitleEditorModel> self, QString payload) {
    std::optional<WorkbenchCommandResult<>> result;
    try {
        QCoro::Task<WorkbenchCommandResult<>> running = self->m_deps.regenerate(self->m_inputs.storyboard, payload);
        result = co_await std::move(running);
    } catch (...) {
        // An empty result stands for a thrown error, which then gets the general failure message
        // below.
        result.reset();
    }
    if (!self || self->m_closed)
        co_return;
    // Cleared before the outcome is examined, so after a refusal the button can be used again and
    // the edited lines are still there.
    self->m_submitting = false;
    if (result && result->isApplied()) {
        self->close();
        co_return;
    }
    self->m_errorText =
        result && result->message && !result->message->isEmpty() ? *result->message : voiceEditorSubmitFailed;
    emit self->changed();
}

void VoiceSubtitleEditorModel::pickVoice(int index) {
    if (m_closed || !m_detail || index < 0 || index >= m_detail->entries.size() || !m_deps.loadVoices)
        return;
    // The key is taken now, not the index, so the choice still lands on the same entry if the
    // detail is reloaded while the voices load.
    runDetached(QStringLiteral("voice-subtitle.voices"), openVoicePicker(QPointer(this), lineKey(index)));
}

// A failed load is logged and the picker still opens, with an empty list. Two quick requests can
// both be loading; the first to finish opens its picker and the other finds m_voicePicker set and
// gives up.
QCoro::Task<void> VoiceSubtitleEditorModel::openVoicePicker(QPointer<VoiceSubtitleEditorModel> self, QString key) {
    QList<VoiceOption> voices;
    try {
        QCoro::Task<QList<VoiceOption>> loading = self->m_deps.loadVoices();
        voices = co_await std::move(loading);
    } catch (...) {
        logEvent(QStringLiteral("voice_subtitle.voices_failed"));
    }
    if (!self || self->m_closed || self->m_voicePicker || !self->m_deps.timers)
        co_return;
    VoiceSubtitleEditorModel* editor = self.data();
    QPointer<VoiceSubtitleEditorModel> owner(editor);
    // The picker is a child of the editor and plays samples through a holder of its own. Its
    // callback stores the choice and rebuilds the rows, and only then does closeRequested lead to
    // closeVoicePicker.
    editor->m_voicePicker = new VoicePickerModel(
        std::move(voices),
        [owner, key](const VoiceOption& voice) {
            if (!owner || owner->m_closed)
                return;
            owner->m_voiceChoices.insert(key, voice);
            owner->rebuildRows();
        },
        editor->m_deps.samples, *editor->m_deps.timers, VoicePickerModel::Settings(), editor);
    connect(editor->m_voicePicker, &VoicePickerModel::closeRequested, editor,
            &VoiceSubtitleEditorModel::closeVoicePicker);
    emit editor->pickersChanged();
}

void VoiceSubtitleEditorModel::closeVoicePicker() {
    if (!m_voicePicker)
        return;
    // The member is cleared first, so a repeated call returns early and listeners of
    // pickersChanged read null. This slot often runs inside the picker's own signal, so the object
    // is deleted later and not on the spot.
    VoicePickerModel* picker = std::exchange(m_voicePicker, nullptr);
    picker->dispose();
    picker->deleteLater();
    emit pickersChanged();
}

void VoiceSubtitleEditorModel::pickEmotion(int index) {
    if (m_closed || !m_detail || index < 0 || index >= m_detail->entries.size() || !m_deps.loadEmotions)
        return;
    runDetached(QStringLiteral("voice-subtitle.emotions"), openEmotionPicker(QPointer(this), index));
}

// The emotion picker has no model of its own: m_emotionRow at 0 or above means open, and
// m_emotions is its list. Unlike the voice picker, a later load that finishes replaces the list
// and row of an open one. A failed load opens it empty.
QCoro::Task<void> VoiceSubtitleEditorModel::openEmotionPicker(QPointer<VoiceSubtitleEditorModel> self, int row) {
    QList<Emotion> emotions;
    try {
        QCoro::Task<QList<Emotion>> loading = self->m_deps.loadEmotions();
        emotions = co_await std::move(loading);
    } catch (...) {
        logEvent(QStringLiteral("voice_subtitle.emotions_failed"));
    }
    if (!self || self->m_closed)
        co_return;
    self->m_emotions = std::move(emotions);
    self->m_emotionRow = row;
    emit self->pickersChanged();
}

void VoiceSubtitleEditorModel::chooseEmotion(int emotionIndex) {
    if (m_emotionRow < 0 || emotionIndex < 0 || emotionIndex >= m_emotions.size())
        return;
    // The choice is stored before closing, since closeEmotionPicker resets m_emotionRow to -1 and
    // the key would then be wrong.
    m_emotionChoices.insert(lineKey(m_emotionRow), m_emotions.at(emotionIndex));
    closeEmotionPicker();
    rebuildRows();
}

void VoiceSubtitleEditorModel::closeEmotionPicker() {
    if (m_emotionRow < 0)
        return;
    m_emotionRow = -1;
    emit pickersChanged();
}

void VoiceSubtitleEditorModel::restoreVersion(int version) {
    // Position 0 is the current cover and cannot be restored. With two history covers the list has
    // three places, so versions 1 and 2 pass.
    if (version < 1 || version >= historyThumbnails().size() || !m_restoreVersion)
        return;
    m_restoreVersion(version);
}

void VoiceSubtitleEditorModel::openHistory() {
    if (m_closed || m_historyOpen)
        return;
    m_historyOpen = true;
    emit pickersChanged();
}

void VoiceSubtitleEditorModel::closeHistory() {
    if (!m_historyOpen)
        return;
    m_historyOpen = false;
    emit pickersChanged();
}

// One call closes one layer, so with a voice picker over the history sheet it takes three calls to
// close the editor.
void VoiceSubtitleEditorModel::escape() {
    if (m_voicePicker)
        closeVoicePicker();
    else if (m_emotionRow >= 0)
        closeEmotionPicker();
    else if (m_historyOpen)
        closeHistory();
    else
        close();
}

// Setting m_closed makes loads and submissions still under way stop at their next check. The
// samples are disconnected before they are disposed, so their last key change does not emit
// changed. closeRequested comes last, when everything is released, and the guard keeps it to one
// emission.
void VoiceSubtitleEditorModel::close() {
    if (m_closed)
        return;
    closeVoicePicker();
    m_closed = true;
    m_reloadOnReturn.disarm();
    m_quoteWatch.close();
    disconnect(m_samples, nullptr, this, nullptr);
    m_samples->dispose();
    m_preview->dispose();
    emit closeRequested();
}

} // namespace mz
