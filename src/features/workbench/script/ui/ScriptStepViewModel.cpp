/*
 * Derives the script step's labels, options and enabled states from the last bundle and quote, and
 * passes user input on to the bundle's actions. setBundle() and setQuote() replace the two stored
 * values and emit changed, after which bound getters are read again; the key is not cached, so
 * quoteKey() works it out anew wherever it is needed. Actions are copied out of the bundle before
 * they are called, because a call can bring in a new bundle and destroy the old one. An action the
 * bundle leaves unset is skipped.
 */
#include "features/workbench/script/ui/ScriptStepViewModel.h"

#include "features/workbench/script/api/InspirationsPageController.h"
#include "features/workbench/script/controller/WorkbenchScriptStepController.h"

#include "core/async/Detached.h"
#include "features/workbench/core/api/DraftTextController.h"
#include "features/workbench/core/model/MentionTokens.h"
#include "features/workbench/operations/model/CanonicalJson.h"
#include "features/workbench/widgets/mention/MentionCandidateFetchSource.h"
#include "features/workbench/widgets/settings/ShowModelSettingsSheet.h"
#include "features/workbench/widgets/settings/VideoSettingsPanelModel.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QStringList>
#include <QVariantMap>

namespace mz {

namespace {

const QString kGenerate = QStringLiteral("生成剧本");
const QString kGenerating = QStringLiteral("生成中…");

// Ids travel to the view as text, in the same form as textModelValue() and imageModelValue(), so
// the current value can be matched to an option by string.
QVariantList optionsOf(const QList<WorkbenchModelOption>& models) {
    QVariantList options;
    for (const WorkbenchModelOption& model : models) {
        options.append(QVariantMap{{QStringLiteral("value"), QString::number(model.modelId)},
                                   {QStringLiteral("label"), model.name},
                                   {QStringLiteral("enabled"), true}});
    }
    return options;
}

// The sheet's answer is applied only while the step's view model and the trigger that opened it are still there.
QCoro::Task<> runVideoSettingsSheet(QPointer<ScriptStepViewModel> step, QPointer<QObject> trigger,
                                    WorkbenchModelOptions options, WorkbenchProjectContext context) {
    auto showing = showModelSettingsSheet(trigger.data(), std::move(options), std::move(context));
    const std::optional<VideoSettingsSelection> chosen = co_await std::move(showing);
    if (!chosen || !step || !trigger)
        co_return;
    step->applyVideoSettings(QString::number(chosen->videoModelId), chosen->videoDuration, chosen->videoRatio,
                             chosen->videoResolution);
}

} // namespace

ScriptStepViewModel::ScriptStepViewModel(QObject* parent)
    : QObject(parent), m_videoSettings(new VideoSettingsPanelModel(this)) {
    // The panel's choice takes the same path as the sheet's, so applyVideoSettings() checks both.
    m_videoSettings->setChangeHandler([this](const VideoSettingsSelection& selection) {
        applyVideoSettings(QString::number(selection.videoModelId), selection.videoDuration, selection.videoRatio,
                           selection.videoResolution);
    });
}

ScriptStepViewModel::~ScriptStepViewModel() = default;

void ScriptStepViewModel::setBundle(ScriptStepBundle bundle) {
    m_bundle = std::move(bundle);
    const ScriptStepViewData& view = m_bundle.view;
    // The panel shows only with both; until then the row holds placeholders.
    if (view.modelOptions && view.projectContext)
        m_videoSettings->setInputs(*view.modelOptions, *view.projectContext,
                                   !contextSaving() && bool(m_bundle.actions.selectVideoSettings));
    emit changed();
}

void ScriptStepViewModel::setQuote(QuoteProviderState quote) {
    m_quote = std::move(quote);
    emit changed();
}

std::optional<ScriptGenerationQuoteKey> ScriptStepViewModel::quoteKey() const {
    const ScriptStepViewData& view = m_bundle.view;
    const std::optional<qint64> uploadId = view.inputFile ? std::optional<qint64>(view.inputFile->id) : std::nullopt;
    // The optionals read below rely on this check having turned away a missing project, context
    // version or input version.
    if (!canQuoteScriptGeneration(view.ideaText, view.inputVersion, view.contextVersion, view.projectId,
                                  view.scriptFileBusy, uploadId))
        return std::nullopt;
    ScriptGenerationQuoteKey key;
    key.projectId = *view.projectId;
    key.contextVersion = *view.contextVersion;
    key.inputVersion = *view.inputVersion;
    key.ideaText = view.ideaText;
    key.uploadFileId = uploadId;
    key.referencedAssets = referencedAssetsJson(view.ideaReferences);
    return key;
}

void ScriptStepViewModel::setInspirations(InspirationsPageController* inspirations) {
    if (inspirations == m_inspirations)
        return;
    m_inspirations = inspirations;
    emit inspirationsChanged();
}

QObject* ScriptStepViewModel::inspirations() const {
    return m_inspirations.data();
}

QVariantList ScriptStepViewModel::ideaReferences() const {
    QVariantList out;
    for (const QVariantMap& reference : m_bundle.view.ideaReferences)
        out.append(reference);
    return out;
}

MentionCandidateFetchSource* ScriptStepViewModel::mentionCandidates() const {
    return m_mentionCandidates.data();
}

void ScriptStepViewModel::setMentionCandidates(MentionCandidateFetchSource* source) {
    if (source == m_mentionCandidates)
        return;
    m_mentionCandidates = source;
    emit mentionCandidatesChanged();
}

bool ScriptStepViewModel::ideaMissing() const {
    // An idea of blanks counts as none, yet an uploaded file alone is enough.
    return m_bundle.view.ideaText.trimmed().isEmpty() && !m_bundle.view.inputFile;
}

// The quote can block only a project whose inputs can be priced. With an unwatched quote the
// button stays enabled, though generate() then holds the press back.
bool ScriptStepViewModel::generateEnabled() const {
    if (!canGenerate() || !m_bundle.actions.generateScript || ideaMissing())
        return false;
    // Loading or failed still allows the press: a failed quote is asked for again, a loading one waits.
    return !m_bundle.view.projectId || !quoteWatched() || quoteAllowsAction(m_quote);
}

// The first matching case wins: progress hides a missing idea, and a missing idea hides the price.
// Without a project no quote is shown, so the plain label is used.
QString ScriptStepViewModel::wideGenerateLabel() const {
    if (generating())
        return kGenerating;
    if (ideaMissing())
        return WorkbenchScriptStepController::ideaMissingHint();
    if (!m_bundle.view.projectId)
        return kGenerate;
    // An unwatched quote counts as loading.
    const QuoteProviderState quote = quoteWatched() ? m_quote : QuoteProviderState{std::nullopt, true, false};
    return quoteBadgeLabel(kGenerate, quote);
}

QString ScriptStepViewModel::narrowGenerateLabel() const {
    // The narrow idea card names the price the same way: a press that spends shows what it spends first.
    return wideGenerateLabel();
}

// A failure outranks loading, so the retry stays on offer even when the options are also marked as
// loading. Options without a project context still count as loading, since the pickers take their
// current values from it.
QString ScriptStepViewModel::modelRow() const {
    const ScriptStepViewData& view = m_bundle.view;
    if (view.modelOptionsFailed)
        return QStringLiteral("retry");
    if (view.modelOptionsLoading || !view.modelOptions || !view.projectContext)
        return QStringLiteral("loading");
    return QStringLiteral("pickers");
}

QVariantList ScriptStepViewModel::textModelOptions() const {
    return m_bundle.view.modelOptions ? optionsOf(m_bundle.view.modelOptions->textModels) : QVariantList();
}

QString ScriptStepViewModel::textModelValue() const {
    return m_bundle.view.projectContext ? QString::number(m_bundle.view.projectContext->textModelId) : QString();
}

QVariantList ScriptStepViewModel::imageModelOptions() const {
    return m_bundle.view.modelOptions ? optionsOf(m_bundle.view.modelOptions->imageModels) : QVariantList();
}

QString ScriptStepViewModel::imageModelValue() const {
    return m_bundle.view.projectContext ? QString::number(m_bundle.view.projectContext->imageModelId) : QString();
}

// The context may name a model the options do not list, for example 7 among 3 and 5; the first
// option, 3, is then shown instead of nothing. The context itself is not changed.
std::optional<WorkbenchModelOption> ScriptStepViewModel::shownVideoModel() const {
    const ScriptStepViewData& view = m_bundle.view;
    if (!view.modelOptions || view.modelOptions->videoModels.isEmpty())
        return std::nullopt;
    if (view.projectContext) {
        for (const WorkbenchModelOption& model : view.modelOptions->videoModels) {
            if (model.modelId == view.projectContext->videoModelId)
                return model;
        }
    }
    return view.modelOptions->videoModels.first();
}

// A model named "A" with ratio "16:9" and no resolution gives "A · 16:9".
QString ScriptStepViewModel::videoSummary() const {
    const std::optional<WorkbenchModelOption> shown = shownVideoModel();
    QStringList parts{shown ? shown->name : QStringLiteral("暂无可选视频模型")};
    if (m_bundle.view.projectContext) {
        // Empty settings are left out rather than shown as a dangling separator.
        for (const QString& part :
             {m_bundle.view.projectContext->videoRatio, m_bundle.view.projectContext->videoResolution}) {
            if (!part.isEmpty())
                parts.append(part);
        }
    }
    return parts.join(QStringLiteral(" · "));
}

bool ScriptStepViewModel::videoEnabled() const {
    return !contextSaving() && shownVideoModel().has_value() && bool(m_bundle.actions.selectVideoSettings);
}

// Text equal to the field's ends the call before any action runs, so mentions are not sent then
// either. Without a field there is nothing to compare, and the call goes on to the actions.
void ScriptStepViewModel::editIdea(const QString& text, bool withMentions) {
    DraftTextController* field = m_bundle.ideaField;
    if (field && field->text() == text)
        return;
    if (field)
        field->edit(text);
    // Copies: an action may rebuild the bundle it came from.
    const ScriptStepActions actions = m_bundle.actions;
    // Read before editIdeaText runs, so setIdeaReferences gets the mentions held when the edit
    // began, even if the bundle was replaced in between.
    const QList<QVariantMap> mentions = m_bundle.view.ideaReferences;
    if (actions.editIdeaText)
        actions.editIdeaText(text);
    if (withMentions && actions.setIdeaReferences)
        actions.setIdeaReferences(mentions);
}

// Has no early return for equal text, unlike editIdea(): the field may hold the text already while
// the mentions have changed. The field is still brought up to date when it differs, and the text
// goes out before the mentions.
void ScriptStepViewModel::editIdeaWithMentions(const QString& text, const QVariantList& mentions) {
    DraftTextController* field = m_bundle.ideaField;
    if (field && field->text() != text)
        field->edit(text);
    // The ids come back from QML as doubles: they are 64-bit ids again from here on (drafts, store, quote).
    const QList<QVariantMap> references = mentionMapsFromView(mentions);
    // Copies: an action may rebuild the bundle it came from.
    const ScriptStepActions actions = m_bundle.actions;
    if (actions.editIdeaText)
        actions.editIdeaText(text);
    if (actions.setIdeaReferences)
        actions.setIdeaReferences(references);
}

void ScriptStepViewModel::editScript(const QString& text) {
    DraftTextController* field = m_bundle.scriptField;
    if (field && field->text() == text)
        return;
    if (field)
        field->edit(text);
    const auto edit = m_bundle.actions.editScriptText;
    if (edit)
        edit(text);
}

// A disabled button does nothing, a project without a usable price waits or asks for a new quote,
// and otherwise the action runs. A press that triggers the retry is not remembered: once the new
// quote is in, the user has to press again. Without a project the action runs with no price check.
void ScriptStepViewModel::generate() {
    const auto action = m_bundle.actions.generateScript;
    if (!generateEnabled() || !action)
        return;
    // A project's press spends only the price its label shows: "报价加载中…" waits, "报价失败，点击重试" asks again.
    if (m_bundle.view.projectId && (!quoteWatched() || !quoteShownForPress(m_quote))) {
        if (quoteWatched() && m_quote.failed)
            emit quoteRetryRequested();
        return;
    }
    action();
}

// Polishing looks at neither the quote nor the idea, just at whether a generation is running.
void ScriptStepViewModel::polish() {
    const auto action = m_bundle.actions.polishScript;
    if (canGenerate() && action)
        action();
}

void ScriptStepViewModel::nextStep() {
    const auto action = m_bundle.actions.continueToAssets;
    if (action)
        action();
}

// The check is made when the bytes arrive, so a file chosen before a generation started is dropped
// if it comes in during one.
void ScriptStepViewModel::importFile(const QString& fileName, const QByteArray& bytes) {
    const auto action = m_bundle.actions.createProjectFromUpload;
    if (uploadEnabled() && action)
        action(fileName, bytes);
}

void ScriptStepViewModel::removeFile() {
    const auto action = m_bundle.actions.removeScriptFile;
    if (hasUploadedFile() && !fileProcessing() && action)
        action();
}

// A choice made while the context is being saved is dropped, not queued; the same holds for the
// image model and the video settings.
void ScriptStepViewModel::selectTextModel(const QString& modelId) {
    const auto action = m_bundle.actions.selectTextModel;
    if (textModelEnabled() && action)
        action(modelId);
}

void ScriptStepViewModel::selectImageModel(const QString& modelId) {
    const auto action = m_bundle.actions.selectImageModel;
    if (imageModelEnabled() && action)
        action(modelId);
}

void ScriptStepViewModel::applyVideoSettings(const QString& videoModelId, int duration, const QString& ratio,
                                             const QString& resolution) {
    const auto action = m_bundle.actions.selectVideoSettings;
    // Checked again here because a sheet opened earlier may answer after a save has begun or the
    // action has gone.
    if (!videoEnabled() || !action)
        return;
    ScriptVideoSettings settings;
    settings.videoModelId = videoModelId;
    settings.duration = duration;
    settings.ratio = ratio;
    settings.resolution = resolution;
    action(settings);
}

void ScriptStepViewModel::openVideoSettingsSheet(QObject* trigger) {
    const ScriptStepViewData& view = m_bundle.view;
    if (!videoEnabled() || !trigger || !view.modelOptions || !view.projectContext)
        return;
    // The options and context are copied into the coroutine, since the bundle behind view may be
    // replaced while the sheet is open; this and trigger become weak pointers there, so neither is
    // kept alive.
    runDetached(QStringLiteral("ScriptModelControls.videoSettingsSheet"),
                runVideoSettingsSheet(this, trigger, *view.modelOptions, *view.projectContext));
}

void ScriptStepViewModel::retryModelOptions() {
    const auto action = m_bundle.actions.reloadModelOptions;
    if (action)
        action();
}

void ScriptStepViewModel::openStyleGallery(QObject* displayContext) {
    const auto action = m_bundle.actions.openStylePicker;
    if (styleEnabled() && action)
        action(displayContext);
}

// Without a script field the clipboard is overwritten with empty text.
void ScriptStepViewModel::copyScript() {
    if (QClipboard* clipboard = QGuiApplication::clipboard())
        clipboard->setText(m_bundle.scriptField ? m_bundle.scriptField->text() : QString());
}

// Unlike editScript(), this does not compare first, so the empty text reaches the action even when
// the field is already empty.
void ScriptStepViewModel::clearScript() {
    DraftTextController* field = m_bundle.scriptField;
    if (field)
        field->edit(QString());
    const auto edit = m_bundle.actions.editScriptText;
    if (edit)
        edit(QString());
}

} // namespace mz
