/*
 * Keeps the page's title, idea and script edits as drafts in a registry and reads back what is
 * still unsaved. The instance methods ask the sources afresh on every call, and the scope derived
 * from the projection picks the registry, so nothing is cached here when a hydration changes the
 * scope. An edit first seeds its entry from the state and then replaces the current value. The
 * readers never seed: they look only at entries that exist. The static functions work on states
 * and local drafts alone and touch no registry.
 */
#include "WorkbenchDraftEditor.h"

#include "core/result/Exceptions.h"

#include <algorithm>

namespace mz {

WorkbenchDraftEditor::WorkbenchDraftEditor(Sources sources) : m_sources(std::move(sources)) {}

WorkbenchDraftKey WorkbenchDraftEditor::keyOf(WorkbenchDraftKind kind) const {
    // The projection is dereferenced unchecked, so a caller must have one.
    return WorkbenchDraftKey::of(WorkbenchRuntimeScope::fromProjection(*m_sources.projection()), kind);
}

std::shared_ptr<WorkbenchDraftRegistry> WorkbenchDraftEditor::currentRegistry() const {
    return m_sources.registryOf(WorkbenchRuntimeScope::fromProjection(*m_sources.projection()));
}

// Gives an edit its key and makes sure that an entry with a baseline stands behind it. Without the
// seed, replaceValue and valueOf would throw for the first keystroke.
WorkbenchDraftKey WorkbenchDraftEditor::seededKey(WorkbenchDraftKind kind, WorkbenchDraftRegistry& registry) const {
    if (kind == WorkbenchDraftKind::regenerationPrompt)
        throw ArgumentError(QStringLiteral("Regeneration drafts require a script copy key."), QStringLiteral("kind"));
    const WorkbenchProjectionPtr projection = m_sources.projection();
    const WorkbenchDraftKey key = WorkbenchDraftKey::of(WorkbenchRuntimeScope::fromProjection(*projection), kind);
    // Checked here although seed keeps an existing entry anyway: seed announces the key even when
    // it adds nothing, and would wake the listeners before each edit.
    if (!registry.isSeeded(key)) {
        const WorkbenchState& state = projection->state;
        switch (kind) {
        case WorkbenchDraftKind::projectTitle:
            registry.seed(key, {state.projectTitle, {}});
            break;
        case WorkbenchDraftKind::scriptIdea:
            // The idea is the one kind seeded with parts, so that its referenced assets are in the
            // draft before the first edit of either half.
            registry.seed(key, {state.ideaText, state.referencedAssets});
            break;
        case WorkbenchDraftKind::scriptText:
            registry.seed(key, {state.scriptText, {}});
            break;
        // Rejected at the top of the method; the case only completes the switch.
        case WorkbenchDraftKind::regenerationPrompt:
            break;
        }
    }
    return key;
}

void WorkbenchDraftEditor::setProjectDraft(WorkbenchDraftKind kind, const QString& text) {
    const auto registry = currentRegistry();
    const WorkbenchDraftKey key = seededKey(kind, *registry);
    // The parts are carried over, so typing in the idea does not drop its referenced assets. The
    // new value is complete before replaceValue overwrites the entry that valueOf refers to.
    registry->replaceValue(key, {text, registry->valueOf(key).parts});
}

void WorkbenchDraftEditor::setIdeaParts(const QList<QVariantMap>& parts) {
    const auto registry = currentRegistry();
    const WorkbenchDraftKey key = seededKey(WorkbenchDraftKind::scriptIdea, *registry);
    registry->replaceValue(key, {registry->valueOf(key).text, parts});
}

QMap<QString, StoryboardShotDraft> WorkbenchDraftEditor::unsavedStoryboardDrafts(const WorkbenchState& state) {
    QMap<QString, StoryboardShotDraft> drafts;
    for (auto it = state.storyboardDrafts.cbegin(); it != state.storyboardDrafts.cend(); ++it) {
        // A draft without changed fields has nothing to save.
        if (it->changedFields().isEmpty())
            continue;
        // Looks for the draft's shot at another version. With a draft based on version 3, a shot
        // now at 4 drops the draft and a shot still at 3 keeps it. A draft whose shot is not
        // listed finds no match and is kept too.
        const auto moved = std::find_if(state.storyboards.cbegin(), state.storyboards.cend(), [&](const auto& shot) {
            return shot.id == it.key() && shot.contentVersion != it->baseStoryboardContentVersion();
        });
        if (moved == state.storyboards.cend())
            drafts.insert(it.key(), *it);
    }
    return drafts;
}

std::optional<WorkbenchLocalDraft> WorkbenchDraftEditor::localDraftOf(const WorkbenchState& state) {
    if (state.projectId)
        return std::nullopt;
    WorkbenchLocalDraft draft;
    draft.projectTitle = state.projectTitle;
    draft.ideaText = state.ideaText;
    draft.pastedScriptText = state.scriptText;
    // No limit is stored as 0, which restoreLocalDraft turns back into an unset limit because it
    // accepts counts from 1 up.
    draft.episodeLimit = state.episodeLimit.count().value_or(0);
    draft.aspectRatio = state.aspectRatio;
    draft.styleId = state.selectedStyle ? state.selectedStyle->styleId : QString();
    return draft;
}

WorkbenchState WorkbenchDraftEditor::restoreLocalDraft(const WorkbenchState& state, const WorkbenchLocalDraft& draft) {
    WorkbenchStateChanges changes;
    changes.projectTitle = draft.projectTitle;
    changes.ideaText = draft.ideaText;
    changes.scriptText = draft.pastedScriptText;
    changes.episodeLimit =
        draft.episodeLimit >= 1 ? WorkbenchEpisodeLimit::of(draft.episodeLimit) : WorkbenchEpisodeLimit::unset();
    changes.aspectRatio = draft.aspectRatio;
    // Clearing is the default, so a style id that matches no custom style leaves none selected
    // instead of the state's earlier one.
    changes.clearSelectedStyle = true;
    for (const SelectedStyle& style : state.customStyles) {
        // A draft without a style takes none, not a custom style that has no id yet.
        if (!draft.styleId.isEmpty() && style.styleId == draft.styleId) {
            changes.selectedStyle = style;
            changes.clearSelectedStyle = false;
            break;
        }
    }
    return state.copyWith(changes);
}

std::optional<WorkbenchLocalDraft> WorkbenchDraftEditor::readWorkbenchLocalDraft() const {
    const WorkbenchProjectionPtr projection = m_sources.projection();
    const auto registry = m_sources.registryOf(WorkbenchRuntimeScope::fromProjection(*projection));
    // Starts from the state's texts, so a kind that was never edited, and so has no entry, still
    // gets a value.
    std::optional<WorkbenchLocalDraft> draft = localDraftOf(m_sources.state());
    if (!draft)
        return std::nullopt;
    const auto textOf = [&](WorkbenchDraftKind kind, QString& field) {
        const WorkbenchDraftKey key = WorkbenchDraftKey::of(WorkbenchRuntimeScope::fromProjection(*projection), kind);
        // The entry wins over the state because edits reach the registry first.
        if (registry->isSeeded(key))
            field = registry->valueOf(key).text;
    };
    textOf(WorkbenchDraftKind::projectTitle, draft->projectTitle);
    textOf(WorkbenchDraftKind::scriptIdea, draft->ideaText);
    textOf(WorkbenchDraftKind::scriptText, draft->pastedScriptText);
    return draft;
}

std::optional<WorkbenchUnsavedTexts> WorkbenchDraftEditor::readUnsavedTexts() const {
    const WorkbenchProjectionPtr projection = m_sources.projection();
    const WorkbenchRuntimeScope scope = WorkbenchRuntimeScope::fromProjection(*projection);
    const WorkbenchState state = m_sources.state();
    // Both must agree: the state has a project id and the projection's scope is a persisted one.
    if (!state.projectId || scope.kind != WorkbenchRuntimeScopeKind::persisted)
        return std::nullopt;
    const auto registry = m_sources.registryOf(scope);
    WorkbenchUnsavedTexts texts;
    texts.projectId = *state.projectId;
    // An idea the state holds has reached the service by another way (a generation sends it). The state's title and
    // script text prove nothing: the title is shown before its rename is sent and the script step's save commits the
    // text locally, so only the draft's baseline (moved once the service has the text) tells those apart. The
    // baseline is also what the text was typed over: it travels with the text as its base.
    const auto unsaved = [&](WorkbenchDraftKind kind, const std::optional<QString>& held, std::optional<QString>& text,
                             std::optional<QString>& base) {
        const WorkbenchDraftKey key = WorkbenchDraftKey::of(scope, kind);
        if (!registry->isSeeded(key))
            return;
        const WorkbenchDraftEntry& entry = registry->entry(key);
        // With baseline "A" and current "B", the text is "B" and its base "A". If the state's idea
        // is already "B", the idea is skipped; a title "B" in the state is still reported, because
        // the title passes no held value.
        if (entry.current.text == entry.baseline.text || (held && entry.current.text == *held))
            return;
        text = entry.current.text;
        base = entry.baseline.text;
    };
    unsaved(WorkbenchDraftKind::projectTitle, std::nullopt, texts.projectTitle, texts.projectTitleBase);
    unsaved(WorkbenchDraftKind::scriptIdea, state.ideaText, texts.ideaText, texts.ideaBase);
    unsaved(WorkbenchDraftKind::scriptText, std::nullopt, texts.scriptText, texts.scriptBase);
    // The references travel only with an unsaved text; a change to the parts alone is not
    // reported. The entry exists here, since the text was read from it.
    if (texts.ideaText)
        texts.ideaReferences =
            registry->entry(WorkbenchDraftKey::of(scope, WorkbenchDraftKind::scriptIdea)).current.parts;
    texts.storyboardDrafts = unsavedStoryboardDrafts(state);
    if (texts.isEmpty())
        return std::nullopt;
    return texts;
}

} // namespace mz
