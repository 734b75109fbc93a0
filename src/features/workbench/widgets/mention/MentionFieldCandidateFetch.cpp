/*
 * Builds the function that answers a mention loader's candidate requests, either from the
 * prompt-asset provider of one project and copy or from the personal-library search. Both paths
 * subscribe to a scope provider first, then read its value, wait on the shared future inside it
 * and shape the result into candidate pages. A personal search can park its subscription in a slot
 * that holds one search at a time. Each hold gets a number, by which a finishing search finds out
 * whether the slot is still its own.
 */
#include "MentionFieldCandidateFetch.h"

#include "core/scope/Scope.h"
#include "features/workbench/core/controller/WorkbenchController.h"
#include "features/workbench/core/controller/WorkbenchControllerProviders.h"
#include "features/workbench/library/data/AssetLibraryRepository.h"
#include "features/workbench/widgets/mention/PromptAssetCandidatesApi.h"

#include <QPointer>

namespace mz {

// A holder of 0 means that nothing is held. Numbers start at 1 and are not reused, so the number
// of an earlier search cannot match a later one.
struct MentionFieldSearchSlot::State {
    Subscription open;
    quint64 holder = 0;
    quint64 nextHolder = 1;
};

// What the fetch does with a slot, kept out of the slot's public face.
struct MentionFieldSearchSlotAccess {
    // Closes the previous search before the new one moves in, and returns the number the caller
    // needs later for releaseIfHeld.
    static quint64 hold(MentionFieldSearchSlot& slot, Subscription subscription) {
        MentionFieldSearchSlot::State& state = *slot.m_state;
        state.open.close();
        state.holder = state.nextHolder++;
        state.open = std::move(subscription);
        return state.holder;
    }
    // A search that ends after a newer one took the slot must not close it. If search 1 is
    // replaced by search 2, the holder is 2 when search 1 ends, the numbers differ and the newer
    // subscription stays open.
    static void releaseIfHeld(MentionFieldSearchSlot& slot, quint64 holder) {
        if (slot.m_state->holder == holder)
            slot.release();
    }
};

MentionFieldSearchSlot::MentionFieldSearchSlot() : m_state(std::make_shared<State>()) {}
MentionFieldSearchSlot::~MentionFieldSearchSlot() = default;

void MentionFieldSearchSlot::release() {
    m_state->holder = 0;
    // Closing may release the search and run its disposal; the slot is already clear by then.
    Subscription open = std::move(m_state->open);
    open.close();
}

bool MentionFieldSearchSlot::isHolding() const {
    return m_state->holder != 0;
}

namespace {

// The listener has nothing to do: the callers want the subscription itself, which keeps the
// provider observed while they wait for its answer.
template <class T> std::function<void(const AsyncValue<T>&, const AsyncValue<T>&)> mentionFieldFetchIgnoreChanges() {
    return [](const AsyncValue<T>&, const AsyncValue<T>&) {};
}

WorkbenchAssetKind mentionFieldFetchKindOfType(AssetLibraryAssetType type) {
    switch (type) {
    case AssetLibraryAssetType::character:
        return WorkbenchAssetKind::character;
    case AssetLibraryAssetType::scene:
        return WorkbenchAssetKind::scene;
    case AssetLibraryAssetType::prop:
        return WorkbenchAssetKind::prop;
    }
    return WorkbenchAssetKind::character;
}

MentionCandidatePage mentionFieldFetchPersonalLibraryPage(const PersonalAssetPage& found) {
    MentionCandidatePage page;
    for (const PersonalAsset& asset : found.items) {
        MentionCandidate candidate;
        candidate.source = StoryboardPromptAssetCandidateSource::personalLibrary;
        candidate.sourceAssetId = asset.sourceAssetId;
        candidate.sourceRevision = asset.sourceRevision;
        candidate.kind = mentionFieldFetchKindOfType(asset.kind);
        candidate.name = asset.name;
        candidate.description = asset.description;
        candidate.imageUrl = asset.imageUrl;
        page.items.append(std::move(candidate));
    }
    page.hasMore = found.nextCursor.has_value();
    if (found.nextCursor) {
        bool ok = false;
        const qint64 cursor = found.nextCursor->toLongLong(&ok);
        // Cursors arrive as text and pages carry a number: "17" becomes 17, while text that is no
        // decimal number, or a negative one, becomes 0.
        page.nextCursorId = ok && cursor >= 0 ? cursor : 0;
    }
    page.total = found.total;
    return page;
}

// The assets of the copy the key asks about, as the open project's state holds them (none for another copy).
QList<WorkbenchV2Asset> mentionFieldFetchCopyAssets(Scope& scope, const PromptAssetCandidatesKey& key) {
    // The scope is tested here because this runs after a wait, and it may have been disposed in
    // the meantime.
    if (!key.projectId || !key.scriptCopyId || scope.isDisposed())
        return {};
    // Only a controller the workbench holds: reading an absent one would make it. A project opened as a draft is held
    // under key 0 (its state names the project).
    std::shared_ptr<WorkbenchController> controller;
    for (const qint64 id : {*key.projectId, qint64(0)}) {
        if (scope.exists(workbenchControllerProvider(id))) {
            controller = scope.read(workbenchControllerProvider(id));
            break;
        }
    }
    if (!controller)
        return {};
    const WorkbenchState state = controller->state();
    // The controller found under key 0 may belong to another project, and the current copy may
    // have changed during the wait. Both ids must match, or assets of a different copy would be
    // used for the thumbnails.
    if (state.projectId != key.projectId || state.currentScriptCopyId != key.scriptCopyId)
        return {};
    return state.scenes + state.characters + state.props;
}

QCoro::Task<MentionCandidatePages> mentionFieldFetchFetchProjectCandidates(Scope* scope, PromptAssetCandidatesKey key) {
    const auto member = promptAssetCandidatesProvider(key);
    // Observed while it runs, so the shared answer is not released under the wait.
    Subscription observing = scope->listen(member, mentionFieldFetchIgnoreChanges<MentionCandidatePages>());
    const AsyncValue<MentionCandidatePages> value = scope->read(member);
    const SharedFuture<MentionCandidatePages> future = value.future;
    MentionCandidatePages pages = co_await future;
    // The copy's assets are looked up after the answer has arrived, so the thumbnails come from
    // the project state of that moment and not from that of the request.
    co_return withKnownThumbnails(std::move(pages), mentionFieldFetchCopyAssets(*scope, key));
}

// With a slot, the subscription lives in the slot and not in this coroutine, so a newer search or
// a release by the field can close it while this one still waits. Without a slot it stays local
// until the answer is there.
QCoro::Task<MentionCandidatePages>
mentionFieldFetchFetchPersonalCandidates(Scope* scope, PersonalAssetSearchKey key,
                                         std::shared_ptr<MentionFieldSearchSlot> slot) {
    const auto member = personalAssetSearchProvider(key);
    Subscription observing = scope->listen(member, mentionFieldFetchIgnoreChanges<PersonalAssetPage>());
    quint64 holder = 0;
    if (slot)
        holder = MentionFieldSearchSlotAccess::hold(*slot, std::move(observing));
    const AsyncValue<PersonalAssetPage> value = scope->read(member);
    const SharedFuture<PersonalAssetPage> future = value.future;
    std::optional<PersonalAssetPage> found;
    // The error is kept and rethrown further down, so that the slot and the subscription are let
    // go in the same way after a failure as after an answer.
    std::exception_ptr error;
    try {
        found.emplace(co_await future);
    } catch (...) {
        error = std::current_exception();
    }
    if (slot)
        MentionFieldSearchSlotAccess::releaseIfHeld(*slot, holder);
    // This matters when there is no slot: the subscription was not moved away then and is still
    // held here.
    observing.close();
    if (error)
        std::rethrow_exception(error);
    MentionCandidatePages pages;
    // Only the personal-library page is filled; the script-copy page keeps its default state.
    pages.personalLibrary = mentionFieldFetchPersonalLibraryPage(*found);
    co_return pages;
}

QCoro::Task<MentionCandidatePages> mentionFieldFetchNoCandidates() {
    co_return MentionCandidatePages{};
}

} // namespace

MentionCandidateFetch mentionFieldCandidateFetch(Scope& scope, MentionCandidateSourceConfig source,
                                                 std::shared_ptr<MentionFieldSearchSlot> slot) {
    // The returned function keeps a plain pointer to the scope but its own copy of the source, and
    // it shares ownership of the slot. Later changes to the caller's source config therefore have
    // no effect on it.
    Scope* target = &scope;
    if (source.sourceKind == AssetMentionCandidateSourceKind::projectPromptAssets) {
        return [target, source](MentionCandidateRequest request) {
            PromptAssetCandidatesKey key;
            key.projectId = source.projectId;
            key.scriptCopyId = source.scriptCopyId;
            key.source = request.source;
            key.kind = request.kind;
            key.keyword = request.keyword;
            key.limit = request.limit;
            key.cursorId = request.cursorId;
            return mentionFieldFetchFetchProjectCandidates(target, std::move(key));
        };
    }
    return [target, slot](MentionCandidateRequest request) {
        if (request.source == StoryboardPromptAssetCandidateSource::scriptCopy)
            return mentionFieldFetchNoCandidates();
        // Kind and limit are the search's own; the cursor goes as decimal text after the first page.
        PersonalAssetSearchKey key;
        key.keyword = request.keyword;
        key.scope = AssetLibraryScope::personal;
        if (request.cursorId != 0)
            key.cursor = QString::number(request.cursorId);
        return mentionFieldFetchFetchPersonalCandidates(target, std::move(key), slot);
    };
}

std::optional<MentionCandidateFilter> mentionFieldRequestFilter(const MentionCandidateLoader& loader,
                                                                AssetMentionCandidateSourceKind sourceKind) {
    if (sourceKind != AssetMentionCandidateSourceKind::projectPromptAssets)
        return std::nullopt;
    // A loader that was reset has forgotten its filter, so the next request starts from the
    // default again.
    return loader.filter() ? loader.filter() : std::optional(defaultMentionCandidateFilter());
}

SharedFuture<QList<MentionCandidate>> requestMentionCandidates(MentionCandidateLoader& loader,
                                                               AssetMentionCandidateSourceKind sourceKind,
                                                               const QString& query) {
    return loader.load(query, mentionFieldRequestFilter(loader, sourceKind));
}

} // namespace mz
