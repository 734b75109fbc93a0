#pragma once

#include "core/async/SharedFuture.h"
#include "features/workbench/core/model/MentionCandidates.h"
#include "features/workbench/widgets/mention/MentionCandidateLoader.h"

#include <memory>

namespace mz {

class Scope;

// The one personal-asset search a mention field keeps open while it runs (it keeps the search's answer alive).
// A new search closes the previous one; the field closes it when its list closes.
class MentionFieldSearchSlot {
public:
    MentionFieldSearchSlot();
    ~MentionFieldSearchSlot();
    MentionFieldSearchSlot(const MentionFieldSearchSlot&) = delete;
    MentionFieldSearchSlot& operator=(const MentionFieldSearchSlot&) = delete;

    // Closes the open search, if any.
    void release();
    bool isHolding() const;

private:
    friend struct MentionFieldSearchSlotAccess;
    struct State;
    std::shared_ptr<State> m_state;
};

// The fetch function of an asset mention field's loader. projectPromptAssets: the prompt-asset candidates of the
// source's project and copy. personalAssets: script-copy requests answer two empty pages at once, others search
// the personal library (debounced) and answer its page as the personal-library page. `scope` must outlive the
// loader; `slot` may be null (nothing is kept open then).
MentionCandidateFetch mentionFieldCandidateFetch(Scope& scope, MentionCandidateSourceConfig source,
                                                 std::shared_ptr<MentionFieldSearchSlot> slot);

// The filter a field asks with: for project prompt assets the loader's filter or the default one, for personal
// assets none.
std::optional<MentionCandidateFilter> mentionFieldRequestFilter(const MentionCandidateLoader& loader,
                                                                AssetMentionCandidateSourceKind sourceKind);

// The loader side of a field's candidate request: loads `query` with the field's filter. The field raises its
// own request counter before and compares it (and its trigger) when the answer arrives.
SharedFuture<QList<MentionCandidate>> requestMentionCandidates(MentionCandidateLoader& loader,
                                                               AssetMentionCandidateSourceKind sourceKind,
                                                               const QString& query);

} // namespace mz
