/*
 * Turns the script's episodes and shots into keyed rows and runs the commands a user starts on
 * them. setInputs takes new data, resync fits the local state (shown order, selection, open edits)
 * to it, and rebuild derives the rows from both, reusing cached ones whose sources are equal. A
 * user action changes the local state, rebuilds, and, where a command is needed, starts a detached
 * coroutine. Those coroutines hold the model only through a QPointer, test it after the wait, and
 * those that set a busy mark clear it and rebuild when the command ends.
 */
#include "StoryboardScriptSectionModel.h"

#include "core/async/Detached.h"
#include "core/result/AppFailure.h"
#include "design/AppToastQueue.h"
#include "design/KeyedListModel.h"

namespace mz {

namespace {

using SectionResult = WorkbenchCommandResult<>;

// A command's end as the section sees it: its result, and the text for the user when it failed with one (an
// AppFailure it threw, or a failed result carrying a message).
struct ScriptSectionOutcome {
    SectionResult result;
    // Kept apart from the result because a failed result may carry no message, and then nothing is
    // shown to the user.
    std::optional<QString> failure;
};

// Folds the two ways a command can fail into one outcome, so the callers need not tell a thrown
// AppFailure from a failed result. Any other exception passes through to the caller. The callable
// is taken by value: it then lives in the coroutine's frame, with its captures, until the command
// has finished.
QCoro::Task<ScriptSectionOutcome> scriptSectionSend(std::function<QCoro::Task<SectionResult>()> send) {
    std::optional<AppFailure> thrown;
    try {
        auto sending = send();
        const SectionResult result = co_await std::move(sending);
        std::optional<QString> failure;
        if (result.status == WorkbenchCommandStatus::failed && result.message && !result.message->isEmpty())
            failure = *result.message;
        co_return ScriptSectionOutcome{result, failure};
    } catch (const AppFailure& failure) {
        thrown = failure;
    }
    co_return ScriptSectionOutcome{
        SectionResult::failed(commandReasonForFailure(thrown->kind()), thrown->userMessage()), thrown->userMessage()};
}

// The values of each episode row in rebuild are listed by position, so a role added or moved here
// needs the same change there.
QList<QByteArray> scriptSectionEpisodeRoles() {
    return {"episodeId",
            "elementKey",
            "title",
            "subtitle",
            "count",
            "inSelection",
            "selectedCount",
            "canEnterSelection",
            "canLeaveSelection",
            "canDeleteSelected",
            "deleteSelectedLabel",
            "showWarning",
            "canAdd",
            "canReorder",
            "batchDeleting",
            "shots"};
}

// These match the row values built in rebuild position by position.
QList<QByteArray> scriptSectionShotRoles() {
    return {"shotId",      "elementKey",  "position",    "title",         "editing",   "saving",
            "selected",    "inSelection", "showButtons", "deleteTooltip", "canDelete", "canEdit",
            "editTooltip", "canToggle",   "canMove",     "fields"};
}

// Besides rebuild, setFieldText relies on this order: it writes "value" at index 1 and "blank" at
// index 2.
QList<QByteArray> scriptSectionFieldRoles() {
    return {"label", "value", "blank", "editable", "elementKey", "minLines", "maxLines"};
}

// These are the rows toggleShotEdit can send. The labels must stay equal to those made by
// buildScriptShotCardContent, since they are also the keys of the edits.
bool scriptSectionEditableLabel(const QString& label) {
    return label == QStringLiteral("画面") || label == QStringLiteral("台词") || label == QStringLiteral("推荐时长");
}

QStringList scriptSectionIds(const QList<WorkbenchV2ScriptShot>& shots) {
    QStringList ids;
    ids.reserve(shots.size());
    for (const WorkbenchV2ScriptShot& shot : shots)
        ids.append(QString::number(shot.shotId));
    return ids;
}

// The row that stands first in the section's list; rebuild counts the episodes' rows from index 1
// because of it.
StoryboardScriptSectionRow scriptSectionHeadingRow() {
    StoryboardScriptSectionRow row;
    row.key = QStringLiteral("script-heading");
    row.type = QStringLiteral("heading");
    return row;
}

} // namespace

// The heading is listed from the start, so the section's list is not empty before the first inputs
// arrive.
StoryboardScriptSectionModel::StoryboardScriptSectionModel(QObject* parent)
    : QObject(parent), m_episodes(new KeyedListModel(scriptSectionEpisodeRoles(), this)),
      m_listRows({scriptSectionHeadingRow()}) {}

StoryboardScriptSectionModel::~StoryboardScriptSectionModel() = default;

void StoryboardScriptSectionModel::setInputs(const StoryboardScriptSectionData& data, Callbacks callbacks) {
    // Each list compared once: a copy of a thousand assets and hundreds of shots is not cheap to compare.
    const bool newEpisodes = !m_filled || data.episodes != m_data.episodes;
    // Must run while m_data still holds the previous assets, because it compares the new lists
    // with them.
    const bool newNames = takeAssetNames(data.assets);
    // The same shots, names and offered commands: the rows would come out as they are (a publish of the step that
    // changed another part of it, such as one asset's image, or every asset's script version).
    const bool sameRows = !newEpisodes && !newNames && data.locked == m_data.locked &&
                          bool(callbacks.deleteShot) == bool(m_callbacks.deleteShot) &&
                          bool(callbacks.batchDeleteShots) == bool(m_callbacks.batchDeleteShots) &&
                          bool(callbacks.reorderShots) == bool(m_callbacks.reorderShots) &&
                          bool(callbacks.addShot) == bool(m_callbacks.addShot) &&
                          bool(callbacks.updateShot) == bool(m_callbacks.updateShot);
    // Read after takeAssetNames, which is what marks the index stale.
    const bool reindex = !m_filled || m_assetIndexStale;
    // The names reach every card.
    if (newNames || reindex)
        m_episodePasses.clear();
    // Replaced only now, since every comparison above needs the old data and the old callbacks.
    m_data = data;
    if (reindex) {
        // Built from the stored lists that contentOf later reads, so the places in the index fit
        // them.
        m_assetIndex = indexScriptShotAssets(m_data.assets);
        m_assetIndexStale = false;
    }
    // Taken over even when the rows stay: functions cannot be compared, so sameRows looks only at
    // whether each one is set, and commands must call the newest ones.
    m_callbacks = std::move(callbacks);
    m_filled = true;
    if (newEpisodes)
        resync();
    // A section that became read-only takes back an open question and the add-shot dialog.
    if (m_data.locked) {
        // m_data is already the locked data here, and declining runs the question's answer, which
        // for a batch deletion also clears its busy flag.
        if (m_confirm)
            answerConfirm(false);
        cancelAddShot();
    }
    if (!sameRows)
        rebuild();
}

// Drops the cached card contents that the new assets make wrong and returns whether any id, name
// or place differs. It also marks the index stale when places no longer fit; a mere rename keeps
// the index, which holds no names.
bool StoryboardScriptSectionModel::takeAssetNames(const ScriptShotAssetNames& next) {
    if (!m_filled) {
        m_contents.clear();
        return true;
    }
    // A card reads of the assets only their ids, names and order: the lists are compared place by place on these,
    // and only the cards that name an asset whose name or place changed are made again.
    const QList<WorkbenchV2Asset>* before[] = {&m_data.assets.scenes, &m_data.assets.characters, &m_data.assets.props};
    const QList<WorkbenchV2Asset>* after[] = {&next.scenes, &next.characters, &next.props};
    QSet<QString> renamed[3];
    bool changed = false;
    for (int kind = 0; kind < 3; ++kind) {
        const QList<WorkbenchV2Asset>& was = *before[kind];
        const QList<WorkbenchV2Asset>& is = *after[kind];
        // Lists sharing the same storage cannot differ, which skips the walk for assets nobody
        // touched.
        if (is.isSharedWith(was))
            continue;
        if (is.size() != was.size()) {
            // Assets came or went: the places after them moved, so every card is made again.
            m_contents.clear();
            m_assetIndexStale = true;
            return true;
        }
        for (qsizetype place = 0; place < is.size(); ++place) {
            const WorkbenchV2Asset& old = was.at(place);
            const WorkbenchV2Asset& now = is.at(place);
            // Both ids count, because a card may lose the name that left this place or gain the
            // one that came. Swapping A and B differs at two places and records A and B, so cards
            // naming either are made again in the new order.
            if (old.id != now.id) {
                renamed[kind].insert(old.id);
                renamed[kind].insert(now.id);
                m_assetIndexStale = true;
            } else if (old.name != now.name) {
                renamed[kind].insert(now.id);
            }
        }
        changed = changed || !renamed[kind].isEmpty();
    }
    if (!changed)
        return false;
    const auto names = [](const QSet<QString>& ids, const QList<qint64>& listed) {
        for (qint64 id : listed)
            if (ids.contains(QString::number(id)))
                return true;
        return false;
    };
    // The cached shot tells which assets its content was made from. Entries that name none of the
    // changed ids stay valid.
    m_contents.removeIf([&](const decltype(m_contents)::iterator& it) {
        const WorkbenchV2ScriptShot& shot = it.value().shot;
        return (shot.sceneId && renamed[0].contains(QString::number(*shot.sceneId))) ||
               names(renamed[1], shot.peopleIds) || names(renamed[2], shot.propIds);
    });
    return true;
}

void StoryboardScriptSectionModel::setShown(bool shown) {
    if (m_shown == shown)
        return;
    m_shown = shown;
    // m_shown is already false here. An open question is answered with a refusal rather than
    // dropped, so that whatever waits for the answer can clean up.
    if (!shown) {
        if (m_confirm)
            answerConfirm(false);
        cancelAddShot();
    }
    emit shownChanged();
}

int StoryboardScriptSectionModel::shotCount() const {
    int count = 0;
    for (const WorkbenchV2ScriptEpisode& episode : m_data.episodes)
        count += int(episode.shots.size());
    return count;
}

QString StoryboardScriptSectionModel::confirmTitle() const {
    return m_confirm ? m_confirm->title : QString();
}

QString StoryboardScriptSectionModel::confirmMessage() const {
    return m_confirm ? m_confirm->message : QString();
}

// Fits the local state to newly arrived episodes: shown orders restart from the service's lists,
// and edits and selected shots that no longer exist are removed. It does not publish anything;
// setInputs calls rebuild afterwards.
void StoryboardScriptSectionModel::resync() {
    // runReorder compares this number with the one from its start to see whether newer episodes
    // came in meanwhile.
    ++m_resyncs;
    m_order.clear();
    // The shots' ids are needed only to drop the edits of shots that left.
    const bool edited = !m_editing.isEmpty() || !m_edits.isEmpty();
    QSet<QString> shotIds;
    for (const WorkbenchV2ScriptEpisode& episode : m_data.episodes) {
        m_order.insert(QString::number(episode.episodeId), episode.shots);
        if (edited)
            for (const WorkbenchV2ScriptShot& shot : episode.shots)
                shotIds.insert(QString::number(shot.shotId));
    }
    // Cards still open keep what was typed into them (the list changes when another card is saved); only the edits
    // of shots that are gone are dropped.
    m_editing.removeIf([&shotIds](const QString& id) { return !shotIds.contains(id); });
    using Edits = decltype(m_edits);
    m_edits.removeIf([&shotIds](Edits::iterator it) { return !shotIds.contains(it.key()); });
    if (m_selectionEpisode) {
        const QList<WorkbenchV2ScriptShot> shots = m_order.value(*m_selectionEpisode);
        if (!shots.isEmpty()) {
            const QStringList ids = scriptSectionIds(shots);
            // A selected shot missing from the new list is unmarked, so it can neither be counted
            // nor sent for deletion.
            for (auto it = m_selected.begin(); it != m_selected.end();)
                it = ids.contains(*it) ? std::next(it) : m_selected.erase(it);
        } else {
            // The episode is gone or has no shots left, so selection mode ends with it.
            m_selectionEpisode.reset();
            m_selected.clear();
            m_batchDeleting = false;
        }
    }
}

const WorkbenchV2ScriptEpisode* StoryboardScriptSectionModel::episodeOf(const QString& episodeId) const {
    for (const WorkbenchV2ScriptEpisode& episode : m_data.episodes)
        if (QString::number(episode.episodeId) == episodeId)
            return &episode;
    return nullptr;
}

// The order on screen, which after a move runs ahead of the service's. The returned copy shares
// its storage with the list in m_order, and EpisodePass depends on that when it compares lists by
// address.
QList<WorkbenchV2ScriptShot> StoryboardScriptSectionModel::shownShots(const QString& episodeId) const {
    if (const auto it = m_order.constFind(episodeId); it != m_order.cend())
        return *it;
    const WorkbenchV2ScriptEpisode* episode = episodeOf(episodeId);
    return episode ? episode->shots : QList<WorkbenchV2ScriptShot>{};
}

// Writes the episode's id only when the shot is found, so callers must test the result before they
// use it.
std::optional<WorkbenchV2ScriptShot> StoryboardScriptSectionModel::shotOf(const QString& shotId,
                                                                          QString* episodeId) const {
    for (const WorkbenchV2ScriptEpisode& episode : m_data.episodes) {
        const QString id = QString::number(episode.episodeId);
        for (const WorkbenchV2ScriptShot& shot : shownShots(id)) {
            if (QString::number(shot.shotId) == shotId) {
                if (episodeId)
                    *episodeId = id;
                return shot;
            }
        }
    }
    return std::nullopt;
}

// The cache holds the content without edits; typed texts are laid over a copy. Dropping an edit
// therefore brings back the shot's own texts without rebuilding the content.
ScriptShotCardContent StoryboardScriptSectionModel::contentOf(const WorkbenchV2ScriptShot& shot) const {
    const QString shotId = QString::number(shot.shotId);
    ScriptShotCardContent content;
    // An equal shot is enough for reuse here, because takeAssetNames has already removed the
    // entries whose asset names changed.
    if (const auto known = m_contents.constFind(shotId); known != m_contents.cend() && known->shot == shot) {
        content = known->content;
    } else {
        content = buildScriptShotCardContent(shot, m_data.assets, m_assetIndex);
        m_contents.insert(shotId, {shot, content});
    }
    if (m_edits.isEmpty())
        return content;
    const QHash<QString, QString> edits = m_edits.value(shotId);
    for (auto& [label, value] : content.fields)
        if (const auto it = edits.constFind(label); it != edits.cend())
            value = *it;
    return content;
}

// One move at a time per episode: m_reordering holds the episode until its command ends. Selection
// mode in another episode does not stand in the way.
bool StoryboardScriptSectionModel::canReorder(const QString& episodeId) const {
    return !m_data.locked && m_callbacks.reorderShots && m_selectionEpisode != episodeId &&
           !m_reordering.contains(episodeId);
}

// Creates the list on first use and returns the same object on later calls, so the rows that point
// at it stay valid across rebuilds. The reference into the hash lets the new pointer be stored
// directly.
KeyedListModel* StoryboardScriptSectionModel::shotListOf(const QString& episodeId) {
    KeyedListModel*& list = m_shotLists[episodeId];
    if (!list)
        list = new KeyedListModel(scriptSectionShotRoles(), this);
    return list;
}

KeyedListModel* StoryboardScriptSectionModel::fieldListOf(const QString& shotId) {
    KeyedListModel*& list = m_fieldLists[shotId];
    if (!list)
        list = new KeyedListModel(scriptSectionFieldRoles(), this);
    return list;
}

// Compares only what a pass was made from; its resulting rows, shot ids and place in the list are
// left out. An equal shot list in other storage counts as different, which costs a remake but
// never shows stale rows.
bool StoryboardScriptSectionModel::EpisodePass::operator==(const EpisodePass& other) const {
    // The shots compare as one list: the same list, or not the same shots.
    return shots.constData() == other.shots.constData() && shots.size() == other.shots.size() &&
           episodeNo == other.episodeNo && title == other.title && summary == other.summary &&
           locked == other.locked && inSelection == other.inSelection && batchDeleting == other.batchDeleting &&
           reorder == other.reorder && deletable == other.deletable && batchDeletable == other.batchDeletable &&
           addable == other.addable && hasShots == other.hasShots && editing == other.editing &&
           saving == other.saving && selected == other.selected && edits == other.edits;
}

// Derives the rows from the data and the local state on three levels: an episode whose pass is
// equal is taken over whole, and in the others each shot's field rows and card row are remade only
// if their own sources changed. At the end the lists of shots and episodes that left are released.
void StoryboardScriptSectionModel::rebuild() {
    const bool locked = m_data.locked;
    QList<KeyedListModel::Row> episodeRows;
    // The section's list is made only once an episode's rows differ from the ones at their place before: while each
    // kept episode stands where it stood, and each one made again lists what stood there, it is the list before.
    QList<StoryboardScriptSectionRow> listRows;
    bool listKept = !m_listRows.isEmpty();
    if (!listKept)
        listRows.append(scriptSectionHeadingRow());
    qsizetype listed = 1;
    // Places one episode's rows in the section's list. After the heading, an episode with 3 shots
    // takes places 1 to 4 and the next starts at 5. If the first gains a shot, the next starts at
    // 6, no longer equals its stored place, and the list has to be made anew.
    const auto list = [&](EpisodePass& pass, bool kept) {
        const qsizetype at = listed;
        const bool inPlace = kept && pass.listAt == at;
        listed += pass.listRows.size();
        pass.listAt = at;
        if (listKept) {
            // A kept pass needs only its place checked, as its rows are the same; a remade one is
            // compared row by row with what stood there.
            if (kept ? inPlace && listed <= m_listRows.size()
                     : listed <= m_listRows.size() &&
                           std::equal(pass.listRows.cbegin(), pass.listRows.cend(), m_listRows.cbegin() + at))
                return;
            listKept = false;
            // Everything before this place has matched so far, so it is copied from the old list.
            listRows = m_listRows.mid(0, at);
            listRows.reserve(m_listRows.size() + 1);
        }
        listRows.append(pass.listRows);
    };
    QHash<QString, EpisodePass> passes;
    passes.reserve(m_data.episodes.size());
    // Whether a card's lists may have to go: an episode left, or one made again lists other shots.
    bool shotsMoved = m_episodePasses.size() != m_data.episodes.size();
    for (const WorkbenchV2ScriptEpisode& episode : m_data.episodes) {
        const QString episodeId = QString::number(episode.episodeId);
        const QList<WorkbenchV2ScriptShot> shots = shownShots(episodeId);
        const int count = int(shots.size());
        const bool inSelection = m_selectionEpisode == episodeId;
        const bool reorder = canReorder(episodeId);
        // The open, saving and edited cards go in for the whole section, so an edit in one episode
        // remakes the passes of the others too; their shots then mostly come from the per-shot
        // caches.
        EpisodePass pass{shots,
                         episode.episodeNo,
                         episode.title,
                         episode.summary,
                         locked,
                         inSelection,
                         m_batchDeleting,
                         reorder,
                         bool(m_callbacks.deleteShot),
                         bool(m_callbacks.batchDeleteShots),
                         bool(m_callbacks.addShot),
                         !episode.shots.isEmpty(),
                         m_editing,
                         m_saving,
                         inSelection ? m_selected : QSet<QString>{},
                         m_edits,
                         {},
                         {},
                         {}};
        if (const auto known = m_episodePasses.constFind(episodeId);
            known != m_episodePasses.cend() && *known == pass) {
            // Copied because its place may change, while the stored pass is read-only here.
            EpisodePass kept = *known;
            list(kept, true);
            episodeRows.append(kept.episodeRow);
            passes.insert(episodeId, std::move(kept));
            continue;
        }
        int selected = 0;
        if (!m_selected.isEmpty())
            for (const WorkbenchV2ScriptShot& shot : shots)
                selected += m_selected.contains(QString::number(shot.shotId)) ? 1 : 0;
        // At least one shot must remain. Of 3 shots, 1 or 2 selected can be deleted; with all 3
        // selected the button goes off and the warning shows instead.
        const bool canDeleteSelected = inSelection && selected > 0 && selected < count && !m_batchDeleting;
        KeyedListModel* shotList = shotListOf(episodeId);
        pass.listRows.reserve(count + 1);
        pass.listRows.append({QStringLiteral("script-episode-") + episodeId, QStringLiteral("episode"), episodeId,
                              QString(), nullptr, false, false});
        pass.shotIds.reserve(count);
        QList<KeyedListModel::Row> shotRows;
        shotRows.reserve(count);
        for (int i = 0; i < count; ++i) {
            const WorkbenchV2ScriptShot& shot = shots.at(i);
            const QString shotId = QString::number(shot.shotId);
            pass.shotIds.append(shotId);
            const bool editing = m_editing.contains(shotId);
            const ScriptShotCardContent content = contentOf(shot);
            KeyedListModel* fields = fieldListOf(shotId);
            // The content already includes typed texts, and the position is part of it because the
            // fields' element keys contain it: moving a card remakes its field rows.
            FieldRowsSource source{content, editing, locked, i};
            if (const auto known = m_fieldRowsSources.constFind(shotId);
                known == m_fieldRowsSources.cend() || !(*known == source)) {
                QList<KeyedListModel::Row> fieldRows;
                for (const auto& [label, value] : content.fields) {
                    const bool editable = editing && !locked && scriptSectionEditableLabel(label);
                    const bool duration = label == QStringLiteral("推荐时长");
                    fieldRows.append(
                        {label,
                         {label, value, value.trimmed().isEmpty(), editable,
                          QStringLiteral("workbench-storyboard-field-%1-%2").arg(i).arg(label), 1, duration ? 2 : 3}});
                }
                fields->apply(std::move(fieldRows));
                m_fieldRowsSources.insert(shotId, std::move(source));
            }
            const bool saving = m_saving.contains(shotId);
            // The count belongs to the source because the tooltip, the delete and move buttons and
            // the last-row mark depend on it, so adding a shot remakes every card of the episode.
            const ShotRowSource rowSource{episodeId,
                                          content.title,
                                          shotList,
                                          fields,
                                          i,
                                          count,
                                          editing,
                                          saving,
                                          inSelection && m_selected.contains(shotId),
                                          inSelection,
                                          locked,
                                          bool(m_callbacks.deleteShot),
                                          m_batchDeleting,
                                          reorder};
            auto made = m_shotRows.find(shotId);
            if (made == m_shotRows.end() || !(made->source == rowSource)) {
                const ShotRowSource& r = rowSource;
                KeyedListModel::Row row{
                    shotId,
                    {shotId, QStringLiteral("workbench-storyboard-card-%1-%2").arg(episodeId, shotId), i, r.title,
                     r.editing, r.saving, r.selected, r.inSelection, !r.locked && !r.inSelection,
                     count > 1 ? QStringLiteral("删除分镜") : QStringLiteral("每集至少保留一个分镜"),
                     !r.inSelection && !r.locked && r.deletable && count > 1, !r.inSelection && !r.locked && !r.saving,
                     r.editing ? QStringLiteral("完成编辑") : QStringLiteral("编辑分镜"),
                     r.inSelection && !r.batchDeleting, r.reorder && count > 1, QVariant::fromValue<QObject*>(fields)}};
                StoryboardScriptSectionRow listRow{QStringLiteral("script-shot-%1-%2").arg(episodeId, shotId),
                                                   QStringLiteral("shot"),
                                                   episodeId,
                                                   shotId,
                                                   shotList,
                                                   i == 0,
                                                   i == count - 1};
                made = m_shotRows.insert(shotId, {rowSource, std::move(row), std::move(listRow)});
            }
            pass.listRows.append(made->listRow);
            shotRows.append(made->row);
        }
        shotList->apply(std::move(shotRows));
        const QString title = QStringLiteral("第%1集：%2").arg(episode.episodeNo).arg(episode.title);
        const QString subtitle = episode.summary + QStringLiteral(" · 共 %1 个分镜").arg(count);
        // Values in the order of scriptSectionEpisodeRoles.
        pass.episodeRow = {episodeId,
                           {episodeId, QStringLiteral("workbench-storyboard-episode-") + episodeId, title, subtitle,
                            count, inSelection, selected,
                            !locked && bool(m_callbacks.batchDeleteShots) && !episode.shots.isEmpty() &&
                                !m_batchDeleting,
                            !m_batchDeleting, canDeleteSelected, QStringLiteral("删除已选（%1）").arg(selected),
                            inSelection && selected > 0 && !canDeleteSelected && !m_batchDeleting,
                            !locked && bool(m_callbacks.addShot), reorder, inSelection && m_batchDeleting,
                            QVariant::fromValue<QObject*>(shotList)}};
        // Compared with the previous pass to learn whether shots came, went or moved; only then
        // does the cleanup below need to run.
        const auto before = m_episodePasses.constFind(episodeId);
        shotsMoved = shotsMoved || before == m_episodePasses.cend() || before->shotIds != pass.shotIds;
        list(pass, false);
        episodeRows.append(pass.episodeRow);
        passes.insert(episodeId, std::move(pass));
    }
    shotsMoved = shotsMoved || passes.size() != m_episodePasses.size();
    // Kept rows dropped by a rename leave nothing to compare with: the lists' own counts say whether any went.
    qsizetype shown = 0;
    for (const EpisodePass& pass : std::as_const(passes))
        shown += pass.shotIds.size();
    shotsMoved = shotsMoved || m_shotLists.size() != passes.size() || m_fieldLists.size() != shown;
    m_episodePasses = std::move(passes);
    m_episodes->apply(std::move(episodeRows));
    // All rows matched but the old list is longer, which happens when episodes at the end left.
    // With 9 old rows and 5 listed now, the first 5 are kept.
    if (listKept && listed != m_listRows.size()) {
        listKept = false;
        listRows = m_listRows.mid(0, listed);
    }
    // The signal is sent only for a real difference, so views are not reset by rebuilds that end
    // in an equal list.
    if (!listKept && listRows != m_listRows) {
        m_listRows = std::move(listRows);
        emit listRowsChanged();
    }
    if (shotsMoved) {
        QSet<QString> shotsShown;
        shotsShown.reserve(m_fieldLists.size() + 1);
        for (const EpisodePass& pass : std::as_const(m_episodePasses))
            for (const QString& shotId : pass.shotIds)
                shotsShown.insert(shotId);
        // Lists of episodes and shots that left go with them (after the rows that pointed at them).
        for (auto it = m_shotLists.begin(); it != m_shotLists.end();) {
            if (m_episodePasses.contains(it.key())) {
                ++it;
                continue;
            }
            (*it)->deleteLater();
            it = m_shotLists.erase(it);
        }
        for (auto it = m_fieldLists.begin(); it != m_fieldLists.end();) {
            if (shotsShown.contains(it.key())) {
                ++it;
                continue;
            }
            (*it)->deleteLater();
            // Has to go together with the field list. If the shot came back, it would get a new,
            // empty list, and a remaining equal source would make rebuild skip filling it.
            m_fieldRowsSources.remove(it.key());
            m_contents.remove(it.key());
            m_shotRows.remove(it.key());
            it = m_fieldLists.erase(it);
        }
    }
    emit changed();
}

void StoryboardScriptSectionModel::setToastContext(QObject* context) {
    if (m_toastContext == context)
        return;
    m_toastContext = context;
    emit toastContextChanged();
}

// A failure sink, when set, takes the message in place of the toast; with neither set the message
// is dropped.
void StoryboardScriptSectionModel::reportFailure(const QString& message) const {
    if (message.isEmpty())
        return;
    if (m_failureSink)
        m_failureSink(message);
    else if (m_toastContext)
        showErrorToast(m_toastContext, message);
}

// Only one question is open at a time. An earlier one is declined first, so its answer still runs
// exactly once.
void StoryboardScriptSectionModel::ask(QString title, QString message, std::function<void(bool)> answer) {
    if (m_confirm)
        answerConfirm(false);
    m_confirm = Confirm{std::move(title), std::move(message), std::move(answer)};
    emit confirmChanged();
}

void StoryboardScriptSectionModel::answerConfirm(bool confirmed) {
    if (!m_confirm)
        return;
    // Taken out and cleared before the call, because the answer may rebuild or open another
    // question, which must find no old one.
    const std::function<void(bool)> answer = std::move(m_confirm->answer);
    m_confirm.reset();
    emit confirmChanged();
    // A yes counts only while the section is shown and not locked; otherwise the answer receives a
    // refusal.
    if (answer)
        answer(confirmed && m_shown && !m_data.locked);
}

// Starts selection in one episode with nothing marked. Selection mode exists for one episode at a
// time, so entering another moves it there.
void StoryboardScriptSectionModel::enterSelection(const QString& episodeId) {
    const WorkbenchV2ScriptEpisode* episode = episodeOf(episodeId);
    if (m_data.locked || !m_callbacks.batchDeleteShots || !episode || episode->shots.isEmpty() || m_batchDeleting)
        return;
    m_selectionEpisode = episodeId;
    m_selected.clear();
    m_batchDeleting = false;
    // The episode's open inline edits are dropped with their texts.
    for (const WorkbenchV2ScriptShot& shot : shownShots(episodeId)) {
        const QString shotId = QString::number(shot.shotId);
        m_editing.remove(shotId);
        m_edits.remove(shotId);
    }
    rebuild();
}

void StoryboardScriptSectionModel::leaveSelection() {
    if (m_batchDeleting || !m_selectionEpisode)
        return;
    m_selectionEpisode.reset();
    m_selected.clear();
    rebuild();
}

// Ignores shots outside the episode in selection mode, which keeps m_selected limited to that
// episode.
void StoryboardScriptSectionModel::toggleSelection(const QString& shotId) {
    QString episodeId;
    if (m_batchDeleting || !m_selectionEpisode || !shotOf(shotId, &episodeId) || episodeId != *m_selectionEpisode)
        return;
    // remove returns false when the shot was not marked, and then it is marked instead.
    if (!m_selected.remove(shotId))
        m_selected.insert(shotId);
    rebuild();
}

void StoryboardScriptSectionModel::deleteSelectedShots(const QString& episodeId) {
    if (!m_callbacks.batchDeleteShots || m_batchDeleting || m_data.locked || m_selectionEpisode != episodeId)
        return;
    const QList<WorkbenchV2ScriptShot> shots = shownShots(episodeId);
    QStringList ids;
    for (const WorkbenchV2ScriptShot& shot : shots)
        if (m_selected.contains(QString::number(shot.shotId)))
            ids.append(QString::number(shot.shotId));
    // The same rule as canDeleteSelected in rebuild, tested again on the current list: none
    // selected or all selected sends nothing.
    if (ids.isEmpty() || ids.size() >= shots.size())
        return;
    // Set before the question opens, so the marks cannot change while the user reads the number in
    // it. Both answers lead to runBatchDelete, which clears the flag.
    m_batchDeleting = true;
    rebuild();
    const QPointer<StoryboardScriptSectionModel> self(this);
    // A copy, since setInputs may replace m_callbacks before the user answers.
    const auto remove = m_callbacks.batchDeleteShots;
    ask(QStringLiteral("确认批量删除分镜？"),
        QStringLiteral("将删除当前剧集选中的 %1 个分镜，此操作不可撤销。").arg(ids.size()),
        [self, remove, ids, episodeId](bool confirmed) {
            // Left empty on a refusal; runBatchDelete then sends nothing and only resets the
            // state.
            Send send;
            if (confirmed)
                send = [remove, ids] { return remove(ids); };
            runDetached(QStringLiteral("workbench.shots.batch-delete"), runBatchDelete(self, send, episodeId));
        });
}

QCoro::Task<> StoryboardScriptSectionModel::runBatchDelete(QPointer<StoryboardScriptSectionModel> self, Send send,
                                                           QString episodeId) {
    // Declined: cancelled, and nothing is sent.
    ScriptSectionOutcome outcome{SectionResult::cancelled(), std::nullopt};
    if (send) {
        std::exception_ptr error;
        try {
            auto sending = scriptSectionSend(send);
            outcome = co_await std::move(sending);
        } catch (...) {
            // Held back so the busy flag is cleared first; the exception is then passed on to the
            // detached runner.
            error = std::current_exception();
        }
        if (self && outcome.failure)
            self->reportFailure(*outcome.failure);
        if (error) {
            if (self) {
                self->m_batchDeleting = false;
                self->rebuild();
            }
            std::rethrow_exception(error);
        }
    }
    // The model may have been destroyed during the wait.
    if (!self)
        co_return;
    self->m_batchDeleting = false;
    // Selection mode ends only after an applied deletion and only if it is still in the same
    // episode. After a failure or a refusal the marks stay, ready for another try.
    if (outcome.result.isApplied() && self->m_selectionEpisode == episodeId) {
        self->m_selectionEpisode.reset();
        self->m_selected.clear();
    }
    self->rebuild();
}

// Refused for an episode's last shot and in selection mode. Nothing is removed locally after the
// command: the card goes when setInputs brings episodes without the shot.
void StoryboardScriptSectionModel::deleteShot(const QString& shotId) {
    QString episodeId;
    if (!shotOf(shotId, &episodeId) || m_data.locked || !m_callbacks.deleteShot || m_selectionEpisode == episodeId ||
        shownShots(episodeId).size() <= 1)
        return;
    const QPointer<StoryboardScriptSectionModel> self(this);
    const auto remove = m_callbacks.deleteShot;
    ask(QStringLiteral("确认删除分镜？"), QStringLiteral("删除后将以服务端返回的最新分镜剧本为准，此操作不可撤销。"),
        [self, remove, shotId](bool confirmed) {
            if (confirmed)
                runDetached(QStringLiteral("workbench.shots.delete"),
                            runCommand(self, [remove, shotId] { return remove(shotId); }));
        });
}

// For commands that leave no busy mark behind: only the failure text is handled here, and other
// exceptions go on to the detached runner.
QCoro::Task<> StoryboardScriptSectionModel::runCommand(QPointer<StoryboardScriptSectionModel> self, Send send) {
    auto sending = scriptSectionSend(std::move(send));
    const ScriptSectionOutcome outcome = co_await std::move(sending);
    if (self && outcome.failure)
        self->reportFailure(*outcome.failure);
}

// The first call opens the card for editing, the second sends what differs from the shot and
// closes the card once the service has applied it. A card that is still saving ignores the call.
void StoryboardScriptSectionModel::toggleShotEdit(const QString& shotId) {
    QString episodeId;
    const std::optional<WorkbenchV2ScriptShot> shot = shotOf(shotId, &episodeId);
    if (!shot || m_data.locked || m_selectionEpisode == episodeId || m_saving.contains(shotId))
        return;
    if (!m_editing.contains(shotId)) {
        m_editing.insert(shotId);
        QHash<QString, QString> edits;
        // The texts on the card become the starting point, so an untouched field later compares
        // equal and is not sent.
        for (const auto& [label, value] : contentOf(*shot).fields)
            edits.insert(label, value);
        m_edits.insert(shotId, edits);
        rebuild();
        return;
    }
    // Without a content version the service cannot take the edit: it stays open.
    if (!shot->contentVersion || *shot->contentVersion <= 0)
        return;
    const QHash<QString, QString> edits = m_edits.value(shotId);
    QVariantMap changes;
    if (const auto it = edits.constFind(QStringLiteral("画面")); it != edits.cend() && *it != shot->visual)
        changes.insert(QStringLiteral("visual"), *it);
    if (const auto it = edits.constFind(QStringLiteral("台词")); it != edits.cend() && *it != shot->dialogue)
        changes.insert(QStringLiteral("dialogue"), *it);
    if (const auto it = edits.constFind(QStringLiteral("推荐时长")); it != edits.cend()) {
        // For a shot of 5 seconds, "7 秒" sends 7, while "5 秒" or text that is no number adds
        // nothing to the changes.
        if (const std::optional<qint64> seconds = scriptShotDurationChange(*it, shot->durationSeconds))
            changes.insert(QStringLiteral("durationSeconds"), *seconds);
    }
    if (changes.isEmpty() || !m_callbacks.updateShot) {
        // Nothing went to the service: the card shows the shot's own texts again, not a duration it refused.
        m_editing.remove(shotId);
        m_edits.remove(shotId);
        rebuild();
        return;
    }
    // Marked before the rebuild, so the card shows as saving and its edit button is off while the
    // command runs.
    m_saving.insert(shotId);
    rebuild();
    const auto update = m_callbacks.updateShot;
    const qint64 version = *shot->contentVersion;
    runDetached(QStringLiteral("workbench.shots.update"),
                runUpdate(
                    QPointer<StoryboardScriptSectionModel>(this),
                    [update, shotId, changes, version] { return update(shotId, changes, version); }, shotId));
}

// An applied update closes the card and drops its texts. After a failure the card stays open with
// what was typed.
QCoro::Task<> StoryboardScriptSectionModel::runUpdate(QPointer<StoryboardScriptSectionModel> self, Send send,
                                                      QString shotId) {
    std::optional<ScriptSectionOutcome> outcome;
    std::exception_ptr error;
    try {
        auto sending = scriptSectionSend(std::move(send));
        outcome = co_await std::move(sending);
    } catch (...) {
        error = std::current_exception();
    }
    if (self) {
        // Cleared however the command ended, also after an exception, since a remaining mark would
        // block the card's edit button for good.
        self->m_saving.remove(shotId);
        if (outcome && outcome->result.isApplied()) {
            self->m_editing.remove(shotId);
            self->m_edits.remove(shotId);
        }
        if (outcome && outcome->failure)
            self->reportFailure(*outcome->failure);
        self->rebuild();
    }
    if (error)
        std::rethrow_exception(error);
}

// Stores a typed text for an open card. No full rebuild follows: the changed edits make the stored
// passes differ, so the next rebuild takes the text over by itself.
void StoryboardScriptSectionModel::setFieldText(const QString& shotId, const QString& label, const QString& text) {
    if (!m_editing.contains(shotId) || !scriptSectionEditableLabel(label))
        return;
    QHash<QString, QString>& edits = m_edits[shotId];
    // The contains test matters for an empty text, because value also returns an empty string for
    // a label that has no entry.
    if (edits.value(label) == text && edits.contains(label))
        return;
    edits.insert(label, text);
    // Only the card's own rows change; the editor keeps its text and caret.
    if (KeyedListModel* fields = m_fieldLists.value(shotId)) {
        QList<KeyedListModel::Row> rows = fields->rows();
        for (KeyedListModel::Row& row : rows)
            if (row.key == label) {
                row.values[1] = text;
                row.values[2] = text.trimmed().isEmpty();
            }
        fields->apply(std::move(rows));
    }
}

// Shows the new order at once and sends it afterwards; runReorder puts the old one back if the
// service does not apply it.
void StoryboardScriptSectionModel::moveShot(const QString& episodeId, int from, int to) {
    if (!episodeOf(episodeId) || !canReorder(episodeId))
        return;
    const QList<WorkbenchV2ScriptShot> current = shownShots(episodeId);
    const int count = int(current.size());
    if (from < 0 || from >= count || to < 0 || to >= count || from == to)
        return;
    QList<WorkbenchV2ScriptShot> moved = current;
    // Takes the shot out and inserts it so that it ends at `to`: moving 0 to 2 turns a, b, c into
    // b, c, a.
    moved.move(from, to);
    // Inserted before the rebuild, so the episode's cards already show as not movable.
    m_reordering.insert(episodeId);
    m_order.insert(episodeId, moved);
    rebuild();
    const auto reorder = m_callbacks.reorderShots;
    const QStringList ids = scriptSectionIds(moved);
    runDetached(QStringLiteral("workbench.shots.reorder"),
                runReorder(
                    QPointer<StoryboardScriptSectionModel>(this),
                    [reorder, episodeId, ids] { return reorder(episodeId, ids); }, episodeId, current, m_resyncs));
}

bool StoryboardScriptSectionModel::moveShotBy(const QString& shotId, int delta) {
    QString episodeId;
    if (!shotOf(shotId, &episodeId) || !canReorder(episodeId))
        return false;
    const QStringList ids = scriptSectionIds(shownShots(episodeId));
    const int from = int(ids.indexOf(shotId));
    const int to = from + delta;
    // At either end of the episode the step leads outside the list, and false tells the caller
    // that nothing moved.
    if (to < 0 || to >= ids.size() || to == from)
        return false;
    moveShot(episodeId, from, to);
    return true;
}

// The episode is released for further moves however the command ended. If m_resyncs was 4 at the
// start and is 5 now, new episodes arrived during the wait, and `previous` is out of date.
QCoro::Task<> StoryboardScriptSectionModel::runReorder(QPointer<StoryboardScriptSectionModel> self, Send send,
                                                       QString episodeId, QList<WorkbenchV2ScriptShot> previous,
                                                       quint64 resyncs) {
    std::optional<ScriptSectionOutcome> outcome;
    std::exception_ptr error;
    try {
        auto sending = scriptSectionSend(std::move(send));
        outcome = co_await std::move(sending);
    } catch (...) {
        error = std::current_exception();
    }
    if (self) {
        self->m_reordering.remove(episodeId);
        // The previous order goes back only over the list it came from: a newer one from the service stays.
        if ((!outcome || !outcome->result.isApplied()) && self->m_resyncs == resyncs)
            self->m_order.insert(episodeId, previous);
        if (outcome && outcome->failure)
            self->reportFailure(*outcome->failure);
        self->rebuild();
    }
    if (error)
        std::rethrow_exception(error);
}

void StoryboardScriptSectionModel::openAddShot(const QString& episodeId) {
    if (m_data.locked || !m_callbacks.addShot || !episodeOf(episodeId))
        return;
    m_addShotEpisode = episodeId;
    emit addShotChanged();
}

// Returns false when no dialog is open or the text is no whole number above 0; in the second case
// the dialog stays open. True means the dialog has closed, even if the section could no longer
// send the command.
bool StoryboardScriptSectionModel::submitAddShot(const QString& text) {
    if (!m_addShotEpisode)
        return false;
    const std::optional<int> seconds = scriptShotAddDuration(text);
    if (!seconds)
        return false;
    // Copied before the reset below clears it.
    const QString episodeId = *m_addShotEpisode;
    m_addShotEpisode.reset();
    emit addShotChanged();
    if (!m_shown || m_data.locked || !m_callbacks.addShot)
        return true;
    const auto add = m_callbacks.addShot;
    const int value = *seconds;
    runDetached(QStringLiteral("workbench.shots.add"),
                runCommand(QPointer<StoryboardScriptSectionModel>(this),
                           [add, episodeId, value] { return add(episodeId, value); }));
    return true;
}

// Also called by setInputs and setShown without knowing whether the dialog is open, so it does
// nothing, and signals nothing, when it is not.
void StoryboardScriptSectionModel::cancelAddShot() {
    if (!m_addShotEpisode)
        return;
    m_addShotEpisode.reset();
    emit addShotChanged();
}

} // namespace mz
