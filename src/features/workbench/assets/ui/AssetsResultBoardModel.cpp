#include "AssetsResultBoardModel.h"

#include "AssetsStepMobileModel.h"
#include "AssetsStepTexts.h"

#include "design/KeyedListModel.h"

#include "features/workbench/core/model/AssetKinds.h"
#include "features/workbench/widgets/shots/StoryboardScriptSectionModel.h"

namespace mz {

namespace {

QList<QByteArray> assetsResultBoardSectionRoles() {
    return {"kind", "title", "elementKey", "count", "regenerateLabel", "canRegenerate", "assets"};
}

// The shot script section's inputs from the step's bundle: the copy's episodes and assets, and the page's shot
// actions (a missing one stays missing).
void assetsResultBoardFeedShots(StoryboardScriptSectionModel& section, const AssetsStepBundle& bundle) {
    const AssetsStepViewData& view = bundle.view;
    const AssetsStepActions& actions = bundle.actions;
    StoryboardScriptCallbacks callbacks;
    if (actions.deleteShot)
        callbacks.deleteShot = [remove = actions.deleteShot](QString shotId) { return remove(shotId); };
    if (actions.batchDeleteShots)
        callbacks.batchDeleteShots = [remove = actions.batchDeleteShots](QStringList ids) { return remove(ids); };
    if (actions.reorderShots)
        callbacks.reorderShots = [reorder = actions.reorderShots](QString episodeId, QStringList ids) {
            return reorder(episodeId, ids);
        };
    if (actions.addShot)
        callbacks.addShot = [add = actions.addShot](QString episodeId, int seconds) {
            return add(QString::number(seconds), episodeId);
        };
    if (actions.updateShot)
        callbacks.updateShot = [update = actions.updateShot](QString shotId, QVariantMap changes, qint64 version) {
            return update(changes, QString::number(version), shotId);
        };
    section.setInputs({view.episodes, {view.scenes, view.characters, view.props}, view.scriptLocked},
                      std::move(callbacks));
}

} // namespace

AssetsResultBoardModel::AssetsResultBoardModel(AssetsStepMobileModel* rows, QObject* parent)
    : QObject(parent), m_rows(rows), m_sections(new KeyedListModel(assetsResultBoardSectionRoles(), this)),
      m_shotScript(new StoryboardScriptSectionModel(this)) {
    if (rows)
        connect(rows, &AssetsStepMobileModel::changed, this, [this] {
            rebuildSections();
            if (m_rows)
                assetsResultBoardFeedShots(*m_shotScript, m_rows->bundle());
            // A step that became read-only takes back an open delete question.
            if (m_deleting && !editable())
                answerDelete(false);
            emit changed();
        });
    rebuildSections();
}

AssetsResultBoardModel::~AssetsResultBoardModel() = default;

bool AssetsResultBoardModel::editable() const {
    return m_rows && m_rows->editable();
}

void AssetsResultBoardModel::setShown(bool shown) {
    if (m_shown == shown)
        return;
    m_shown = shown;
    if (!shown && m_deleting)
        answerDelete(false);
    emit shownChanged();
}

void AssetsResultBoardModel::rebuildSections() {
    if (!m_rows) {
        m_sections->apply({});
        return;
    }
    const AssetsStepViewData& view = m_rows->bundle().view;
    const struct {
        WorkbenchAssetKind kind;
        const char* elementKey;
        int count;
        KeyedListModel* list;
    } kinds[] = {{WorkbenchAssetKind::character, "workbench-assets-section-characters", view.characterCount,
                  m_rows->characters()},
                 {WorkbenchAssetKind::scene, "workbench-assets-section-scenes", view.sceneCount, m_rows->scenes()},
                 {WorkbenchAssetKind::prop, "workbench-assets-section-props", view.propCount, m_rows->props()}};
    QList<KeyedListModel::Row> rows;
    for (const auto& entry : kinds) {
        const QString kind = assetKindValueName(entry.kind);
        // No kind quote is watched here, so the one-click button does not act; its label follows the kind's list.
        const QString label = entry.list->count() > 0 ? QStringLiteral("一键生成") : QStringLiteral("当前无资产");
        rows.append({kind,
                     {kind, assetSectionTitle(entry.kind), QString::fromLatin1(entry.elementKey), entry.count, label,
                      false, QVariant::fromValue<QObject*>(entry.list)}});
    }
    m_sections->apply(std::move(rows));
}

QString AssetsResultBoardModel::deleteConfirmTitle() const {
    return QStringLiteral("确认删除素材？");
}

QString AssetsResultBoardModel::deleteConfirmMessage() const {
    return m_deleting ? assetDeleteConfirmMessage(m_deleting->name) : QString();
}

QString AssetsResultBoardModel::deleteConfirmLabel() const {
    return QStringLiteral("确认删除");
}

void AssetsResultBoardModel::openDetail(const QString& assetId, QObject* dialogContext) {
    if (!m_rows)
        return;
    const std::optional<WorkbenchV2Asset> asset = m_rows->assetOf(assetId);
    const auto& forward = m_rows->bundle().references.forward;
    // A placeholder of a running creation has nothing on the service to show.
    if (asset && !asset->isPending && forward)
        forward(dialogContext, *asset);
}

void AssetsResultBoardModel::askDelete(const QString& assetId) {
    if (!m_rows || !editable() || !m_rows->bundle().actions.deleteAsset)
        return;
    const std::optional<WorkbenchV2Asset> asset = m_rows->assetOf(assetId);
    if (!asset || asset->isPending)
        return;
    if (m_deleting)
        answerDelete(false);
    m_deleting = asset;
    emit deleteConfirmChanged();
}

void AssetsResultBoardModel::answerDelete(bool confirmed) {
    if (!m_deleting)
        return;
    const WorkbenchV2Asset asset = *m_deleting;
    m_deleting.reset();
    emit deleteConfirmChanged();
    if (!confirmed || !m_shown || !editable() || !m_rows)
        return;
    if (const auto& remove = m_rows->bundle().actions.deleteAsset)
        remove(asset);
}

} // namespace mz
