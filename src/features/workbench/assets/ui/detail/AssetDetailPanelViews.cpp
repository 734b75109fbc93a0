/*
 * Turns the panel's working asset, edited inputs and quotes into what the detail dialog displays:
 * labels, enabled flags, and rows for the tile, candidate, history and switcher models. The small
 * getters compute on every call, while rebuild() refills the models and then emits changed(), so
 * whoever listens finds the rows already current. The history and switcher parts remember the
 * inputs they last showed and return early when nothing differs. Positions count from 0 and grids
 * from 1, so position 0 is grid 1, the main image the other slots depend on.
 */
#include "AssetDetailPanel.h"
#include "AssetDetailPanelText.h"
#include "features/workbench/assets/ui/ReferenceUploadText.h"

#include <algorithm>

namespace mz {

// Values of the views.

QString AssetDetailPanel::kindName() const {
    // Keeps what follows the last dot: "a.b" gives "b", and a text without a dot comes back whole.
    return toString(m_state.workingAsset.kind).section('.', -1);
}

QString AssetDetailPanel::title() const {
    return assetDetailTitle(m_state.workingAsset.kind);
}

QString AssetDetailPanel::nameHint() const {
    switch (m_state.workingAsset.kind) {
    case WorkbenchAssetKind::prop:
        return QStringLiteral("请输入道具名称");
    case WorkbenchAssetKind::character:
        return QStringLiteral("请输入角色名称");
    case WorkbenchAssetKind::scene:
        // Scenes leave the switch for the return below it, which also serves any value the cases
        // do not name.
        break;
    }
    return QStringLiteral("请输入场景名称");
}

int AssetDetailPanel::descriptionLimit() const {
    // For scenes, 0 means there is no limit to show: descriptionCounter() then gives an empty text
    // and descriptionInputLimit() passes the 0 on.
    return m_state.workingAsset.kind == WorkbenchAssetKind::scene ? 0 : 300;
}

int AssetDetailPanel::descriptionInputLimit() const {
    // A composed block may be longer than the limit (a long stored prompt): the input would otherwise cut it as it
    // shows it, and the next image action would send the cut text. Typing can shorten such a text, not lengthen it.
    const int limit = descriptionLimit();
    // With a limit of 300, a stored text of 420 gives 420; once it is cut down to 350 the result
    // is 350, and from 300 downwards it stays 300. The result depends on the current text, so it
    // must be read again after each edit.
    return limit > 0 ? std::max(limit, int(m_descriptionInput->text().size())) : limit;
}

QString AssetDetailPanel::descriptionCounter() const {
    const int limit = descriptionLimit();
    if (limit <= 0)
        return QString();
    // The first number can exceed the second, as in "420/300", because an overlong stored text is
    // kept. QString::size() counts UTF-16 units, so a character outside the basic plane, such as
    // many emoji, counts as two.
    return QString::number(m_descriptionInput->text().size()) + QLatin1Char('/') + QString::number(limit);
}

bool AssetDetailPanel::canPickVoice() const {
    return m_state.workingAsset.kind == WorkbenchAssetKind::character && bool(m_callbacks.onPickVoice);
}

QString AssetDetailPanel::referenceLabel() const {
    return assetDetailBlank(m_state.editedReferenceImageUrl) ? QStringLiteral("添加参考图")
                                                             : QStringLiteral("更换参考图");
}

QString AssetDetailPanel::referenceCaption() const {
    return canPickReference() ? referenceLabel() : referenceUploadUnavailable;
}

QString AssetDetailPanel::generateLabel() const {
    return quoteBadgeLabel(QStringLiteral("生图"), m_mainQuote);
}

bool AssetDetailPanel::generateEnabled() const {
    // Both are needed: a handler to call and a quote that permits the action.
    return bool(m_callbacks.onGenerate) && quoteAllowsAction(m_mainQuote);
}

QString AssetDetailPanel::regenerateLabel() const {
    // Whether a key exists is passed separately from the quote, so an asset that cannot be priced
    // gets the plain label whatever m_regenerateQuote holds.
    return assetDetailRegenerateLabel(regenerateQuoteKey().has_value(), m_regenerateQuote);
}

int AssetDetailPanel::heroPosition() const {
    const int selection = validSelection();
    // Without a valid selection the hero falls back to the main slot, so the hero getters below
    // still have a slot to ask about. Its URL may be blank then, which heroRegenerateEnabled()
    // checks for itself.
    return selection >= 0 ? selection : 0;
}

bool AssetDetailPanel::regenerationAllowedAt(int position) const {
    if (position == 0)
        return true;
    // The main slot can be regenerated at any time, the others only once the main slot has an
    // image. rebuild() applies the same rule to the tiles through mainExists, so the two must
    // change together.
    const QStringList urls = slotUrls();
    return !urls.isEmpty() && !assetDetailBlank(urls.first());
}

QString AssetDetailPanel::heroUrl() const {
    return assetDetailAt(slotUrls(), heroPosition());
}

QString AssetDetailPanel::heroThumbnailUrl() const {
    // The thumbnails are a list of their own and may be shorter than the URLs; a missing one gives
    // an empty string.
    return assetDetailAt(m_state.workingAsset.slotThumbnailUrls, heroPosition());
}

bool AssetDetailPanel::heroQueued() const {
    return queuedGrids().contains(heroGrid());
}

bool AssetDetailPanel::heroRegenerating() const {
    return regeneratingGrids().contains(heroGrid());
}

QString AssetDetailPanel::heroStatusLabel() const {
    // A grid can be in both the queued and the regenerating set, so the order of the tests
    // decides: queued wins.
    if (heroQueued())
        return QStringLiteral("排队中");
    if (heroRegenerating())
        return QStringLiteral("生成中");
    return QStringLiteral("已选择");
}

bool AssetDetailPanel::heroRegenerateEnabled() const {
    // Unlike a slot tile's regenerate action, which ignores whether the slot has an image, the
    // hero's needs one to be there.
    return regenerationAllowedAt(heroPosition()) && !heroRegenerating() && !assetDetailBlank(heroUrl());
}

QString AssetDetailPanel::heroRegenerateTooltip() const {
    // The tooltip explains only the missing main image; a busy or blank hero keeps the normal
    // label although its action is off.
    return regenerationAllowedAt(heroPosition()) ? regenerateLabel() : QStringLiteral("请先生成主图");
}

QString AssetDetailPanel::candidateCountText() const {
    // Held in a local because begin() and end() must come from the same list. URLs "a", "" and "b"
    // count as 2.
    const QStringList urls = slotUrls();
    const auto filled =
        std::count_if(urls.begin(), urls.end(), [](const QString& url) { return !assetDetailBlank(url); });
    return QString::number(filled) + QStringLiteral(" 张可选");
}

QString AssetDetailPanel::switcherCountText() const {
    return QString::number(sameKindAssets().size()) + QStringLiteral(" 个素材");
}

// Reads the state once at the start so that all rows of one pass agree. Listeners of changed() may
// set a quote and so lead back into this method, which is why the signal comes after the last
// model is filled.
void AssetDetailPanel::rebuild() {
    const WorkbenchV2Asset& asset = m_state.workingAsset;
    const QStringList urls = slotUrls();
    const int selection = validSelection();
    const QSet<int> regenerating = regeneratingGrids();
    const QSet<int> queued = queuedGrids();
    const bool mainExists = !urls.isEmpty() && !assetDetailBlank(urls.first());

    QList<KeyedListModel::Row> slotRows;
    // Four tiles are made whatever the length of the URL list: positions past its end become blank
    // tiles, and slots after the fourth appear only among the candidates.
    for (int grid = 1; grid <= 4; ++grid) {
        const int position = grid - 1;
        const QString url = assetDetailAt(urls, position);
        const bool hasImage = !assetDetailBlank(url);
        const bool allowed = grid == 1 || mainExists;
        const bool isRegenerating = regenerating.contains(grid);
        const bool isQueued = queued.contains(grid);
        const bool selected = selection == position;
        const AssetSlotTileActionStates actions =
            assetSlotTileActionStates(hasImage, selected, isRegenerating, isQueued, allowed);
        // The key names the grid and not the image, so a slot keeps its key when its picture
        // changes. The values are given by order alone; inserting one shifts all that follow for
        // whoever reads them.
        slotRows << KeyedListModel::Row{
            QStringLiteral("grid-%1").arg(grid),
            {grid, position, url, assetDetailAt(asset.slotThumbnailUrls, position),
             assetDetailSlotLabel(asset.kind, grid), hasImage, isRegenerating, isQueued, selected, allowed,
             allowed ? assetDetailRegenerateLabel(slotQuoteKey(position).has_value(), m_slotQuotes.value(position))
                     : QStringLiteral("请先生成主图"),
             actions.selectEnabled, actions.selectHighlighted, actions.regenerateEnabled, actions.uploadEnabled,
             actions.downloadEnabled, actions.cancelShown}};
    }
    m_slotTiles->apply(std::move(slotRows));

    QList<KeyedListModel::Row> candidates;
    // Runs over the whole slot list, not just four entries. Grids start at 1, hence the lookup of
    // i + 1: candidate 0 is busy when grid 1 is.
    for (int i = 0; i < urls.size(); ++i) {
        const bool isRegenerating = regenerating.contains(i + 1);
        candidates << KeyedListModel::Row{QStringLiteral("candidate-%1").arg(i),
                                          {i, urls.at(i), assetDetailAt(asset.slotThumbnailUrls, i), selection == i,
                                           !assetDetailBlank(urls.at(i)) && !isRegenerating, isRegenerating}};
    }
    m_candidates->apply(std::move(candidates));

    // A negative selection gives an empty string here, so no image counts as the selected one.
    rebuildHistory(assetDetailAt(urls, selection));
    rebuildSwitcher();
    emit changed();
}

void AssetDetailPanel::rebuildHistory(const QString& selected) {
    const WorkbenchV2Asset& asset = m_state.workingAsset;
    // The selected URL is part of the comparison only when there are no history entries. Entries
    // mark the current version by image id, so picking another slot need not rebuild them.
    HistoryInputs inputs{asset.historyEntries, asset.historyImageUrls, asset.historyThumbnailUrls, asset.currentImageId,
                         asset.historyEntries.isEmpty() ? selected : QString()};
    // Whatever the rows below take from the asset must also be in HistoryInputs; otherwise a
    // change to it would stop here and leave old rows on display.
    if (m_historyShown == inputs)
        return;
    const QStringList history = historyUrls();
    QList<KeyedListModel::Row> tiles;
    QList<KeyedListModel::Row> versions;
    if (!asset.historyEntries.isEmpty()) {
        for (int i = 0; i < asset.historyEntries.size(); ++i) {
            const AssetHistoryEntry& entry = asset.historyEntries.at(i);
            const QString url = entry.imageUrls.isEmpty() ? QString() : entry.imageUrls.first();
            const bool anyUrl = std::any_of(entry.imageUrls.begin(), entry.imageUrls.end(),
                                            [](const QString& each) { return !assetDetailBlank(each); });
            const bool current = asset.currentImageId == entry.imageId;
            const QString imageKey = QString::number(entry.imageId);
            // The index is part of the key so that two entries with the same image id still get
            // different keys.
            tiles << KeyedListModel::Row{QStringLiteral("entry-%1-%2").arg(i).arg(imageKey),
                                         {i, url, assetDetailAt(entry.thumbnailUrls, 0), current, anyUrl, entry.imageId,
                                          true, QStringLiteral("scene-version-") + imageKey}};
            versions << KeyedListModel::Row{
                QStringLiteral("entry-%1-%2").arg(i).arg(imageKey),
                {i, url, QString(), entry.imageId, current, !assetDetailBlank(url),
                 QStringLiteral("版本 ") + QString::number(entry.ordinal),
                 current ? QStringLiteral("当前使用版本") : QStringLiteral("点击恢复此版本"),
                 current ? QStringLiteral("当前") : QStringLiteral("恢复"),
                 current ? QStringLiteral("当前版本") : QStringLiteral("恢复版本 ") + QString::number(i + 1),
                 QStringLiteral("asset-detail-mobile-restore-") + imageKey, true}};
        }
    } else {
        // Plain history URLs carry no image id, so -1 takes its place, and the flag that is true
        // for entry rows is false here.
        for (int i = 0; i < history.size(); ++i) {
            const QString& url = history.at(i);
            const QString thumbnail = assetDetailAt(asset.historyThumbnailUrls, i);
            tiles << KeyedListModel::Row{QStringLiteral("url-%1").arg(i),
                                         {i, url, thumbnail, url == selected, !assetDetailBlank(url), qint64(-1), false,
                                          QStringLiteral("asset-history-") + QString::number(i)}};
            versions << KeyedListModel::Row{
                QStringLiteral("url-%1").arg(i),
                {i, url, thumbnail, qint64(-1), false, !assetDetailBlank(url),
                 QStringLiteral("历史图片 ") + QString::number(i + 1), QStringLiteral("点击恢复此版本"),
                 QStringLiteral("恢复"), QStringLiteral("恢复版本 ") + QString::number(i + 1),
                 QStringLiteral("asset-detail-mobile-history-") + QString::number(i), false}};
        }
    }
    m_historyTiles->apply(std::move(tiles));
    m_versionRows->apply(std::move(versions));
    // Comes last because it moves from inputs, and so that the remembered state matches rows the
    // models have already received.
    m_historyShown = std::move(inputs);
}

void AssetDetailPanel::rebuildSwitcher() {
    const WorkbenchV2Asset& asset = m_state.workingAsset;
    // The working asset's id belongs to the comparison because each row stores whether it is the
    // current one: the same list with another current asset needs new rows.
    std::pair<QList<WorkbenchV2Asset>, QString> shown{sameKindAssets(), asset.id};
    if (m_switcherShown == shown)
        return;
    const QList<WorkbenchV2Asset>& assets = shown.first;

    QList<KeyedListModel::Row> switcher;
    QSet<QString> seen;
    for (const WorkbenchV2Asset& each : assets) {
        // Row keys are asset ids and must not repeat. The first of several equal ids wins: "7",
        // "7", "9" give two rows.
        if (seen.contains(each.id))
            continue;
        seen.insert(each.id);
        switcher << KeyedListModel::Row{
            each.id, {each.id, each.name, each.mainImageUrl, each.thumbnailUrl, each.id == asset.id}};
    }
    m_switcherAssets->apply(std::move(switcher));
    // Must stay after the loop, since assets refers to the list inside shown that is moved away
    // here.
    m_switcherShown = std::move(shown);
}

} // namespace mz
