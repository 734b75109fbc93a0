/*
 * Splits one workbench state into a header and per-step projections, and turns their lists into
 * rows for keyed list models. An update builds each projection anew and compares it with the one
 * held; only a differing one is stored, applied to its models and then announced, so a slot that
 * reads a model finds the matching rows. The storyboard model is fed by both the storyboard and
 * the preview projection. Updates and step selections need a store that is not disposed.
 */
#include "WorkbenchProjectionStore.h"

#include "core/result/Exceptions.h"
#include "design/KeyedListModel.h"

#include <QHash>

#include <initializer_list>
#include <tuple>
#include <utility>

namespace mz {

namespace {

using Row = KeyedListModel::Row;

// The value name of an enumerator's text form ("StoryboardStatus.done" gives "done").
QString valueName(const QString& text) {
    // A text without a dot comes back whole: indexOf gives -1, so mid starts at 0.
    return text.mid(text.indexOf(QLatin1Char('.')) + 1);
}

// Keys stay unique even when a list repeats an id: a repeat gets "#2", "#3" after it, in list order.
class KeyMaker {
public:
    // Each list build needs its own KeyMaker, because the counts carry on from call to call.
    QString operator()(const QString& key) {
        // operator[] inserts 0 for an unseen key, so the first sight counts 1 and keeps the plain
        // key. The ids a, b, a give "a", "b", "a#2".
        const int seen = ++m_seen[key];
        return seen == 1 ? key : key + QStringLiteral("#%1").arg(seen);
    }

private:
    QHash<QString, int> m_seen;
};

// The fields a row shows, in its roles' order: the row builders and the comparisons below read the same lists.
auto assetRowFields(const WorkbenchV2Asset& asset) {
    // std::tie holds references, so the tuple is valid only as long as the asset. The order must
    // follow the first six roles given to makeModel in the constructor; a field added here needs a
    // role at the same position, before "generating" and "queued".
    return std::tie(asset.name, asset.description, asset.mainImageUrl, asset.thumbnailUrl, asset.generationStatus,
                    asset.isPending);
}

// The order matches the four roles of m_storyboards. A field left out here is neither shown nor
// compared, so a change to it alone leaves the rows as they are.
auto storyboardRowFields(const WorkbenchV2Storyboard& storyboard) {
    return std::tie(storyboard.episodeId, storyboard.status, storyboard.contentVersion, storyboard.promptVersion);
}

template <class T> QVariant rowValue(const T& value) {
    return QVariant::fromValue(value);
}

// Overload resolution prefers this to the template above, so the status reaches a row as text such
// as "done" and not as an enum value.
QVariant rowValue(StoryboardStatus status) {
    return valueName(toString(status));
}

// A row's values: its fields, then `extra` (what is not the record's own).
template <class Fields> QVariantList rowValues(const Fields& fields, std::initializer_list<QVariant> extra = {}) {
    QVariantList values;
    values.reserve(qsizetype(std::tuple_size_v<Fields> + extra.size()));
    // The comma fold runs left to right, which keeps the tuple's order. An asset row gets six
    // fields and then two extras, eight values for eight roles.
    std::apply([&values](const auto&... field) { (values.append(rowValue(field)), ...); }, fields);
    for (const QVariant& value : extra)
        values.append(value);
    return values;
}

// The two markers are looked up by the plain asset id, not by the row key, so a repeated asset
// with key "a#2" gets the same markers as the first.
QList<Row> assetRows(const QList<WorkbenchV2Asset>& assets, const QSet<QString>& generating,
                     const QSet<QString>& queued) {
    QList<Row> rows;
    rows.reserve(assets.size());
    KeyMaker key;
    for (const WorkbenchV2Asset& asset : assets) {
        rows.append({key(asset.id),
                     rowValues(assetRowFields(asset), {generating.contains(asset.id), queued.contains(asset.id)})});
    }
    return rows;
}

// Whether two lists give the same rows (under the same generation markers, for assets) without building them: the
// same ids in the same order with the same shown fields. A write-back re-reads a whole copy whose rows rarely change.
template <class Record, class Fields> bool sameRows(const QList<Record>& a, const QList<Record>& b, Fields fields) {
    if (a.size() != b.size())
        return false;
    // Implicitly shared copies of a list point at the same data, so an untouched list is settled
    // without reading its records.
    if (a.constData() == b.constData())
        return true;
    for (qsizetype i = 0; i < a.size(); ++i) {
        const Record& x = a.at(i);
        const Record& y = b.at(i);
        // The id is compared separately because it makes the row's key and is not among the shown
        // fields.
        if (x.id != y.id || fields(x) != fields(y))
            return false;
    }
    return true;
}

// Says nothing about the generating and queued markers; the caller has to compare those itself.
bool sameAssetRows(const QList<WorkbenchV2Asset>& a, const QList<WorkbenchV2Asset>& b) {
    return sameRows(a, b, assetRowFields);
}

bool sameStoryboardRows(const QList<WorkbenchV2Storyboard>& a, const QList<WorkbenchV2Storyboard>& b) {
    return sameRows(a, b, storyboardRowFields);
}

// The first id name present wins, in the order of the list below. With kind "scene", copyAssetId
// 12 and assetId 7 the key is "scene:copyAssetId:12". The id's name is part of the key so that
// equal numbers under different names stay apart. A reference without an id has only its kind, and
// KeyMaker numbers the repeats.
QString referenceKey(const QVariantMap& reference) {
    const QString kind = reference.value(QStringLiteral("kind")).toString();
    for (const char* idName : {"sourceAssetId", "copyAssetId", "assetId"}) {
        const QString name = QString::fromLatin1(idName);
        if (reference.contains(name))
            return QStringLiteral("%1:%2:%3").arg(kind, name, reference.value(name).toString());
    }
    return kind;
}

KeyedListModel* makeModel(QList<QByteArray> roles, QObject* parent) {
    return new KeyedListModel(std::move(roles), parent);
}

} // namespace

// The projections come from the seed first, since the body fills the models from them. The models
// are children of the store and are deleted with it. No signal is emitted here.
WorkbenchProjectionStore::WorkbenchProjectionStore(const WorkbenchState& seed, QObject* parent)
    : QObject(parent), m_state(seed), m_header(WorkbenchHeaderProjection::of(seed)),
      m_script(WorkbenchScriptProjection::of(seed)), m_assets(WorkbenchAssetsProjection::of(seed)),
      m_storyboard(WorkbenchStoryboardProjection::of(seed)), m_preview(WorkbenchPreviewProjection::of(seed)),
      m_referencedAssets(makeModel({"kind", "name", "imageUrl"}, this)),
      m_scenes(makeModel({"name", "description", "imageUrl", "thumbnailUrl", "generationStatus", "placeholder",
                          "generating", "queued"},
                         this)),
      m_characters(makeModel({"name", "description", "imageUrl", "thumbnailUrl", "generationStatus", "placeholder",
                              "generating", "queued"},
                             this)),
      m_props(makeModel({"name", "description", "imageUrl", "thumbnailUrl", "generationStatus", "placeholder",
                         "generating", "queued"},
                        this)),
      m_scriptCopies(makeModel({"name", "copyNo", "scriptVersion", "locked", "storyboardGenerated", "current"}, this)),
      m_storyboards(makeModel({"episodeId", "status", "contentVersion", "promptVersion"}, this)),
      m_previewEpisodes(makeModel({"episodeNo", "title", "durationSeconds", "reusable", "selected"}, this)) {
    applyScriptLists();
    applyAssetsLists();
    applyStoryboardLists(m_storyboard.storyboards);
    applyPreviewLists();
}

WorkbenchProjectionStore::~WorkbenchProjectionStore() = default;

// Guards update and selectStep only; the getters do not call it, so the last projections can still
// be read after dispose.
void WorkbenchProjectionStore::ensureOpen() const {
    if (m_disposed)
        throw StateError(QStringLiteral("WorkbenchProjectionStore is disposed"));
}

void WorkbenchProjectionStore::publishHeader(const WorkbenchHeaderProjection& header) {
    if (header == m_header)
        return;
    // Stored before the signal, so a binding that reads the header property during the signal gets
    // the new value.
    m_header = header;
    emit headerChanged(m_header);
}

void WorkbenchProjectionStore::applyScriptLists() {
    QList<Row> rows;
    rows.reserve(m_script.referencedAssets.size());
    KeyMaker key;
    for (const QVariantMap& reference : std::as_const(m_script.referencedAssets)) {
        // The fallback to "name" applies only when "nameSnapshot" is absent; a snapshot that is
        // present but empty stays empty.
        const QString name =
            reference.value(QStringLiteral("nameSnapshot"), reference.value(QStringLiteral("name"))).toString();
        rows.append({key(referenceKey(reference)),
                     {reference.value(QStringLiteral("kind")), name, reference.value(QStringLiteral("imageUrl"))}});
    }
    m_referencedAssets->apply(std::move(rows));
}

void WorkbenchProjectionStore::applyAssetsLists(const WorkbenchAssetsProjection* previous) {
    const auto& generating = m_assets.imageGenerationTargetIds;
    const auto& queued = m_assets.queuedImageGenerationTargetIds;
    // The markers are part of the rows of all three asset lists. When an id moves from queued to
    // generating, the records stay equal but a row changes, so a marker change rebuilds all three.
    const bool sameMarkers = previous && previous->imageGenerationTargetIds == generating &&
                             previous->queuedImageGenerationTargetIds == queued;
    const auto applyKind = [&](KeyedListModel* model, const QList<WorkbenchV2Asset>& assets,
                               const QList<WorkbenchV2Asset>* before) {
        // sameMarkers is true only when there is a previous projection, so `before` is not null
        // where it is dereferenced.
        if (sameMarkers && sameAssetRows(*before, assets))
            return;
        model->apply(assetRows(assets, generating, queued));
    };
    applyKind(m_scenes, m_assets.scenes, previous ? &previous->scenes : nullptr);
    applyKind(m_characters, m_assets.characters, previous ? &previous->characters : nullptr);
    applyKind(m_props, m_assets.props, previous ? &previous->props : nullptr);
    QList<Row> copies;
    copies.reserve(m_assets.scriptCopies.size());
    KeyMaker key;
    for (const WorkbenchV2ScriptCopySummary& copy : std::as_const(m_assets.scriptCopies)) {
        copies.append({key(QString::number(copy.scriptCopyId)),
                       {copy.scriptCopyName, copy.copyNo, copy.scriptVersion, copy.locked, copy.storyboardGenerated,
                        copy.current}});
    }
    m_scriptCopies->apply(std::move(copies));
}

void WorkbenchProjectionStore::applyStoryboardLists(const QList<WorkbenchV2Storyboard>& storyboards) {
    // Compared with the list last shown, not with the previous projection, because two projections
    // feed this model. On an early return m_shownStoryboards keeps the older list, which gives the
    // same rows.
    if (m_storyboards->count() == m_shownStoryboards.size() && sameStoryboardRows(m_shownStoryboards, storyboards))
        return;
    m_shownStoryboards = storyboards;
    QList<Row> rows;
    rows.reserve(storyboards.size());
    KeyMaker key;
    for (const WorkbenchV2Storyboard& storyboard : storyboards)
        rows.append({key(storyboard.id), rowValues(storyboardRowFields(storyboard))});
    m_storyboards->apply(std::move(rows));
}

void WorkbenchProjectionStore::applyPreviewLists() {
    QList<Row> rows;
    rows.reserve(m_preview.previewEpisodes.size());
    KeyMaker key;
    for (const ExportEpisodeOption& episode : std::as_const(m_preview.previewEpisodes)) {
        rows.append({key(QString::number(episode.episodeId)),
                     {episode.episodeNo, episode.title, episode.durationSeconds, episode.reusable, episode.selected}});
    }
    m_previewEpisodes->apply(std::move(rows));
}

void WorkbenchProjectionStore::update(const WorkbenchState& state) {
    ensureOpen();
    m_state = state;
    // Done before the header is built. A pending step that the state has not reached stays set, so
    // an unrelated update does not throw the header back to the old step.
    if (m_pendingStep == state.currentStep)
        m_pendingStep.reset();
    publishHeader(WorkbenchHeaderProjection::of(state, m_pendingStep));

    auto script = WorkbenchScriptProjection::of(state);
    if (!(script == m_script)) {
        m_script = std::move(script);
        applyScriptLists();
        emit scriptProjectionChanged(m_script);
    }
    auto assets = WorkbenchAssetsProjection::of(state);
    if (!(assets == m_assets)) {
        // Keeps the old projection alive for the row comparison while m_assets already holds the
        // new one that applyAssetsLists reads.
        const WorkbenchAssetsProjection previous = std::exchange(m_assets, std::move(assets));
        applyAssetsLists(&previous);
        emit assetsProjectionChanged(m_assets);
    }
    auto storyboard = WorkbenchStoryboardProjection::of(state);
    if (!(storyboard == m_storyboard)) {
        m_storyboard = std::move(storyboard);
        applyStoryboardLists(m_storyboard.storyboards);
        emit storyboardProjectionChanged(m_storyboard);
    }
    auto preview = WorkbenchPreviewProjection::of(state);
    if (!(preview == m_preview)) {
        m_preview = std::move(preview);
        // When the storyboard block above has just applied equal rows, this call returns early.
        applyStoryboardLists(m_preview.storyboards);
        applyPreviewLists();
        emit previewProjectionChanged(m_preview);
    }
}

void WorkbenchProjectionStore::selectStep(WorkbenchStep step) {
    ensureOpen();
    // Remembered until an update arrives whose current step equals it, or another selection
    // replaces it.
    m_pendingStep = step;
    publishHeader(WorkbenchHeaderProjection::of(m_state, step));
}

void WorkbenchProjectionStore::dispose() {
    if (m_disposed)
        return;
    // Set before the signal, so a slot that calls dispose again returns at once.
    m_disposed = true;
    emit closed();
}

} // namespace mz
