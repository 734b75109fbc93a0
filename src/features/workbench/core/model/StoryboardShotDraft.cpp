/*
 * Implements an immutable shot draft whose edits produce new drafts. The constructor checks the
 * numbers that must not be negative, and copyWith compares the given values with the current ones,
 * notes the groups that differ and sends the result through that constructor. The changed groups
 * and the revision thus accumulate from one draft to the next.
 */
#include "StoryboardShotDraft.h"

#include "RecordText.h"

#include "core/result/Exceptions.h"

#include <algorithm>

namespace mz {

using namespace recordtext;

namespace {

// Zero passes; the exception carries the name and the value that was refused.
void requireNotNegative(qint64 value, const char* name) {
    if (value < 0)
        throw ArgumentError(QStringLiteral("must not be negative"), QLatin1String(name), value);
}

} // namespace

QString toString(StoryboardDraftField field) {
    // Indexed by the enum's numeric value, so the names must stay in the order of
    // StoryboardDraftField, and a new enumerator needs its entry here.
    static const char* const names[] = {"title",    "scene",        "characters",     "props",
                                        "duration", "linkedAssets", "promptDocument", "videoConfig"};
    return QStringLiteral("StoryboardDraftField.") + QLatin1String(names[static_cast<int>(field)]);
}

StoryboardShotDraft::StoryboardShotDraft(StoryboardShotDraftFields fields) : m_fields(std::move(fields)) {
    requireNotNegative(m_fields.durationMs, "durationMs");
    requireNotNegative(m_fields.baseStoryboardContentVersion, "baseStoryboardContentVersion");
    requireNotNegative(m_fields.draftRevision, "draftRevision");
    // The lists and sets are Qt's implicitly shared values: a caller that changes its own copy detaches it, so the
    // draft never shares a mutable collection.
}

StoryboardShotDraft StoryboardShotDraft::copyWith(const StoryboardShotDraftChanges& changes) const {
    StoryboardShotDraftFields next = m_fields;
    QSet<StoryboardDraftField> changed;
    // Skips a value that was not given or equals the current one. For a Settable, *given is itself
    // an optional: cleared() on a set ratio differs from it and counts as a change, while on an
    // absent ratio it does not.
    const auto take = [&changed](auto& field, const auto& given, StoryboardDraftField group) {
        if (given && !(*given == field)) {
            field = *given;
            changed.insert(group);
        }
    };
    take(next.title, changes.title, StoryboardDraftField::title);
    take(next.scene, changes.scene, StoryboardDraftField::scene);
    // Lists compare in order, so the same characters rearranged are a change; linkedAssetIds is a
    // set, where order plays no part.
    take(next.characters, changes.characters, StoryboardDraftField::characters);
    take(next.props, changes.props, StoryboardDraftField::props);
    // The four video settings report the same group, so changing two of them still adds a single
    // entry.
    take(next.videoModelId, changes.videoModelId, StoryboardDraftField::videoConfig);
    take(next.videoRatio, changes.videoRatio, StoryboardDraftField::videoConfig);
    take(next.videoResolution, changes.videoResolution, StoryboardDraftField::videoConfig);
    take(next.videoDuration, changes.videoDuration, StoryboardDraftField::videoConfig);
    take(next.promptDocument, changes.promptDocument, StoryboardDraftField::promptDocument);
    take(next.linkedAssetIds, changes.linkedAssetIds, StoryboardDraftField::linkedAssets);
    if (changed.isEmpty())
        return *this;
    // Groups are only added: setting a title back to its earlier value keeps title in
    // changedFields and counts as another revision.
    next.changedFields.unite(changed);
    // One call raises the revision once, however many fields it changes: at revision 3, a new
    // title and a new ratio give revision 4 with title and videoConfig added.
    next.draftRevision = m_fields.draftRevision + 1;
    return StoryboardShotDraft(std::move(next));
}

QString StoryboardShotDraft::toString() const {
    // A QSet has no fixed iteration order, so the groups are sorted by enum value and the linked
    // ids by text to give equal drafts the same output.
    QList<StoryboardDraftField> changed(m_fields.changedFields.cbegin(), m_fields.changedFields.cend());
    std::sort(changed.begin(), changed.end());
    QStringList changedNames;
    // The mz:: prefix is needed because the member toString hides the free function here.
    for (StoryboardDraftField field : changed)
        changedNames << mz::toString(field);
    QStringList linked(m_fields.linkedAssetIds.cbegin(), m_fields.linkedAssetIds.cend());
    linked.sort();
    // The record leaves out camera, visualDescription and dialogue, so two drafts that differ only
    // there print alike although they compare unequal.
    return record("StoryboardShotDraft",
                  {field("title", m_fields.title), field("scene", value(m_fields.scene)),
                   field("characters", m_fields.characters.join(QLatin1Char(','))),
                   field("props", m_fields.props.join(QLatin1Char(','))),
                   field("durationMs", value(m_fields.durationMs)), field("videoModelId", value(m_fields.videoModelId)),
                   field("videoRatio", value(m_fields.videoRatio)),
                   field("videoResolution", value(m_fields.videoResolution)),
                   field("videoDuration", value(m_fields.videoDuration)),
                   field("promptDocument", composeFinalPrompt(m_fields.promptDocument)),
                   field("linkedAssetIds", linked.join(QLatin1Char(','))),
                   field("baseStoryboardContentVersion", value(m_fields.baseStoryboardContentVersion)),
                   field("changedFields", changedNames.join(QLatin1Char(','))),
                   field("draftRevision", value(m_fields.draftRevision))});
}

} // namespace mz
