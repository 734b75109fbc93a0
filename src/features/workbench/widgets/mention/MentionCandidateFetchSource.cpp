/*
 * Wraps a factory that builds a fetch function for a given source config and search slot.
 */
#include "features/workbench/widgets/mention/MentionCandidateFetchSource.h"

namespace mz {

MentionCandidateFetchSource::MentionCandidateFetchSource(Factory factory, QObject* parent)
    : QObject(parent), m_factory(std::move(factory)) {}

MentionCandidateFetchSource* MentionCandidateFetchSource::overScope(Scope& scope, QObject* parent) {
    // The factory keeps a plain pointer and does not extend the scope's life.
    Scope* held = &scope;
    return new MentionCandidateFetchSource(
        [held](const MentionCandidateSourceConfig& source, std::shared_ptr<MentionFieldSearchSlot> slot) {
            return mentionFieldCandidateFetch(*held, source, std::move(slot));
        },
        parent);
}

MentionCandidateFetch MentionCandidateFetchSource::fetchFor(const MentionCandidateSourceConfig& source,
                                                            std::shared_ptr<MentionFieldSearchSlot> slot) const {
    // Without a factory the result is an empty function, which callers must test before calling;
    // the mention field answers with empty pages then.
    return m_factory ? m_factory(source, std::move(slot)) : MentionCandidateFetch();
}

} // namespace mz
