/*
 * Turns grouped storyboards and the board's card state into keyed lists for the views. A call to
 * apply rebuilds the card list of each group, then the group rows, and from those rows the grid
 * lines; the hover video sources follow, and what no longer has a group or a card is dropped last.
 * The lines are derived from the stored group rows and the column count, so a change of columns
 * reflows the board without touching a card. Prompt texts are cached per storyboard id and thrown
 * away together when the assets change.
 */
#include "features/workbench/storyboard/ui/StoryboardBoardModel.h"

#include "features/workbench/storyboard/ui/StoryboardCardPromptText.h"

#include <algorithm>

namespace mz {

// The lists are children of this object, so they are destroyed with it. The order of the group
// roles matters: applyLines reads the row values by index.
StoryboardBoardModel::StoryboardBoardModel(QObject* parent)
    : QObject(parent), m_groups(new KeyedListModel({"header", "episodeNo", "count", "cards"}, this)),
      m_lines(new KeyedListModel({"rowType", "header", "cards", "first", "span", "lastLine"}, this)),
      m_cardVideo(new StoryboardCardVideo(this)) {}

// The order here is the order of the values in cardRow; a role added, removed or moved in one
// place needs the same change in the other, or cards show values under the wrong role.
QList<QByteArray> StoryboardBoardModel::cardRoles() {
    return {"storyboardId", "header",        "title",       "showTitle",     "prompt",       "promptRich",
            "imageKeys",    "statusLabel",   "statusTone",  "statusIcon",    "statusColor",  "coverUrl",
            "thumbnailUrl", "doneWithVideo", "processing",  "queueLabel",    "queued",       "selected",
            "deleting",     "showDelete",    "hasActions",  "generateLabel", "priceLabel",   "generateEnabled",
            "submitting",   "linePattern",   "placeholder", "cancelTooltip", "detailLoading"};
}

// Builds the row from its arguments alone. Without a cached prompt it composes the text from the
// storyboard and state.assets, so the result is the same and only the work differs.
KeyedListModel::Row StoryboardBoardModel::cardRow(const WorkbenchV2Storyboard& s, const StoryboardBoardGroup& group,
                                                  const StoryboardBoardCardState& state,
                                                  const StoryboardCardPrompt* cached) {
    const StoryboardStatusChip chip = storyboardStatusChip(s.status);
    // An empty selectedId means no selection, so it must not match a storyboard whose id is empty
    // too.
    const bool selected = !state.selectedId.isEmpty() && s.id == state.selectedId;
    const bool actions = state.wide && state.hasActions;
    // Either source is enough: a card listed as active counts as processing even while its own
    // status is still pending.
    const bool processing = group.activeIds.contains(s.id) || s.status == StoryboardStatus::generating;
    // A video URL that may not reach a player counts as none: the card shows its placeholder.
    const bool doneWithVideo = s.status == StoryboardStatus::done && !storyboardMediaUrl(s.videoUrl).isEmpty();
    const StoryboardCardPrompt prompt =
        cached ? *cached : storyboardCardPrompt(s.finalPrompt, s.visualDescription, s.promptDocument, state.assets);
    // The price in the state belongs to the selected card only. Other cards, and the selected one
    // before pricing, fall back to the default label, no price, and a pill that is enabled only
    // through pressBeforePriced.
    const bool priced = selected && state.priced;
    const bool deleting = state.deleting.contains(s.id);
    return {s.id,
            {s.id,
             actions ? QStringLiteral("分镜") + storyboardTwoDigits(s.shotNo) : s.title,
             s.title,
             actions && !s.title.trimmed().isEmpty(),
             prompt.text,
             prompt.rich,
             prompt.imageKeys,
             chip.label,
             chip.tone,
             chip.icon,
             chip.colour,
             storyboardMediaUrl(s.coverUrl),
             storyboardMediaUrl(s.thumbnailUrl),
             doneWithVideo,
             processing,
             storyboardQueueLabel(s),
             state.queued.contains(s.id),
             selected,
             deleting,
             state.wide && selected && !processing,
             actions,
             priced ? state.generateLabel : QStringLiteral("生视频"),
             priced ? state.priceLabel : QString(),
             priced ? state.generateEnabled : selected && state.pressBeforePriced,
             state.submitting.contains(s.id),
             s.status == StoryboardStatus::pending || s.status == StoryboardStatus::paused,
             isPendingStoryboardPlaceholder(s.id),
             state.queued.contains(s.id)             ? QStringLiteral("取消排队")
             : state.cancelGeneration.contains(s.id) ? QStringLiteral("取消生成")
                                                     : QString(),
             selected && state.detailLoading}};
}

void StoryboardBoardModel::setColumns(int columns) {
    // At least one column is kept because applyLines advances by this number; a step of zero would
    // never end its loop.
    columns = std::max(1, columns);
    if (columns == m_columns)
        return;
    m_columns = columns;
    applyLines();
    emit columnsChanged();
}

void StoryboardBoardModel::applyLines() {
    // A group row holds header, episodeNo, count, cards.
    QList<KeyedListModel::Row> rows;
    // Reads the rows last applied to m_groups, so a caller with new groups must apply them there
    // first.
    for (const KeyedListModel::Row& group : m_groups->rows()) {
        const QVariant& header = group.values[0];
        const int count = group.values[2].toInt();
        const QVariant& cards = group.values[3];
        // An empty group has no card line, so its header is also its last line.
        rows.append({QStringLiteral("h:") + group.key, {QStringLiteral("header"), header, cards, 0, 0, count == 0}});
        // With 7 cards and 3 columns the lines start at 0, 3 and 6 with spans 3, 3 and 1, and only
        // the third is the last line.
        for (int first = 0; first < count; first += m_columns) {
            const int span = std::min(m_columns, count - first);
            rows.append({QStringLiteral("c:%1:%2").arg(group.key).arg(first / m_columns),
                         {QStringLiteral("cards"), QString(), cards, first, span, first + span >= count}});
        }
    }
    m_lines->apply(std::move(rows));
}

const StoryboardCardPrompt& StoryboardBoardModel::promptOf(const WorkbenchV2Storyboard& s) {
    // Creates an empty entry for a new id. The returned reference points into the hash, so use it
    // before another id is looked up.
    PromptCache& entry = m_prompts[s.id];
    // The last test covers a new entry for a storyboard without texts: its empty fields equal the
    // cached ones, and without the test the prompt would never be composed.
    if (entry.finalPrompt != s.finalPrompt || entry.visualDescription != s.visualDescription ||
        entry.document != s.promptDocument || (entry.prompt.text.isEmpty() && entry.finalPrompt.isEmpty())) {
        entry.finalPrompt = s.finalPrompt;
        entry.visualDescription = s.visualDescription;
        entry.document = s.promptDocument;
        entry.prompt = storyboardCardPrompt(s.finalPrompt, s.visualDescription, s.promptDocument, m_promptAssets);
    }
    return entry.prompt;
}

void StoryboardBoardModel::apply(const QList<StoryboardBoardGroup>& groups, const StoryboardBoardCardState& state) {
    // Cached prompts were composed with the old assets, so they must go before promptOf is called
    // below.
    if (state.assets != m_promptAssets) {
        m_promptAssets = state.assets;
        m_prompts.clear();
    }
    QStringList order;
    QSet<QString> seen;
    QList<KeyedListModel::Row> groupRows;
    QSet<QString> kept;
    QHash<QString, StoryboardVideoSource> videos;
    for (const StoryboardBoardGroup& group : groups) {
        // A reference into the hash, so a list created below is stored at once. An existing list
        // is reused, which keeps the pointer held by the group row stable.
        KeyedListModel*& cards = m_cards[group.key];
        if (!cards)
            cards = new KeyedListModel(cardRoles(), this);
        QList<KeyedListModel::Row> rows;
        rows.reserve(group.storyboards.size());
        for (const WorkbenchV2Storyboard& storyboard : group.storyboards) {
            // A card shows once, in its first group.
            if (seen.contains(storyboard.id))
                continue;
            seen.insert(storyboard.id);
            order.append(storyboard.id);
            if (storyboard.status == StoryboardStatus::done && !storyboardMediaUrl(storyboard.videoUrl).isEmpty())
                videos.insert(storyboard.id,
                              StoryboardVideoSource{storyboard.id, storyboard.videoUrl, storyboard.contentVersion, 0});
            rows.append(cardRow(storyboard, group, state, &promptOf(storyboard)));
        }
        // Counts the cards kept after duplicates are skipped, and must be read before rows is
        // moved away.
        const qsizetype count = rows.size();
        cards->apply(std::move(rows));
        kept.insert(group.key);
        groupRows.append({group.key,
                          {QStringLiteral("第%1集 (%2分镜)").arg(group.episodeNo).arg(count), group.episodeNo,
                           int(count), QVariant::fromValue(static_cast<QObject*>(cards))}});
    }
    // The order matters: applyLines takes the header, count and card list from the group rows just
    // applied.
    m_groups->apply(std::move(groupRows));
    applyLines();
    m_cardVideo->setSources(std::move(videos));
    for (auto it = m_prompts.begin(); it != m_prompts.end();)
        it = seen.contains(it.key()) ? std::next(it) : m_prompts.erase(it);
    // Runs after the group and line rows have been replaced, so they no longer point at a list
    // that is dropped here; deleteLater puts off its destruction until control returns to the
    // event loop.
    for (auto it = m_cards.begin(); it != m_cards.end();) {
        if (kept.contains(it.key())) {
            ++it;
            continue;
        }
        it.value()->deleteLater();
        it = m_cards.erase(it);
    }
    // Only a change in the ids or their order is announced; a new status or text reaches the views
    // through the card rows.
    if (order != m_order) {
        m_order = order;
        emit changed();
    }
}

} // namespace mz
