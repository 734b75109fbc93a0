/*
 * Builds the texts of a shot card and reads back the durations a user types. The asset rows are
 * resolved through an index from id text to list places, so many cards can share one index made
 * once from the same asset lists. The duration functions convert between the service's number and
 * the edited text and return nothing when there is no usable or new value.
 */
#include "ScriptShotCardContent.h"

#include <QStringList>

#include <algorithm>
#include <cmath>

namespace mz {

namespace {

// The names of `assets` whose id (as text) is one of `ids`, in the asset list's order, joined with "、".
QString scriptShotContentNames(const QList<WorkbenchV2Asset>& assets, const QMultiHash<QString, int>& places,
                               const QList<qint64>& ids) {
    if (ids.isEmpty())
        return {};
    QList<int> found;
    QList<qint64> seen;
    for (qint64 id : ids) {
        // An id the shot names twice names its asset once.
        if (seen.contains(id))
            continue;
        seen.append(id);
        const auto [first, last] = places.equal_range(QString::number(id));
        for (auto it = first; it != last; ++it)
            found.append(*it);
    }
    // Places are collected in the order of the shot's ids; sorting puts the names in asset list
    // order. Ids 9 and 4 standing at places 2 and 0 give places 0, 2.
    std::sort(found.begin(), found.end());
    QStringList names;
    names.reserve(found.size());
    for (int place : found)
        names.append(assets.at(place).name);
    return names.join(QStringLiteral("、"));
}

QMultiHash<QString, int> scriptShotAssetPlaces(const QList<WorkbenchV2Asset>& assets) {
    QMultiHash<QString, int> places;
    places.reserve(assets.size());
    for (int place = 0; place < int(assets.size()); ++place)
        places.insert(assets.at(place).id, place);
    return places;
}

} // namespace

QString ScriptShotCardContent::valueOf(const QString& label) const {
    for (const auto& [name, value] : fields)
        if (name == label)
            return value;
    return QString();
}

ScriptShotCardContent buildScriptShotCardContent(const WorkbenchV2ScriptShot& shot,
                                                 const ScriptShotAssetNames& assets) {
    return buildScriptShotCardContent(shot, assets, indexScriptShotAssets(assets));
}

ScriptShotAssetIndex indexScriptShotAssets(const ScriptShotAssetNames& assets) {
    return {scriptShotAssetPlaces(assets.scenes), scriptShotAssetPlaces(assets.characters),
            scriptShotAssetPlaces(assets.props)};
}

// The index must come from these very lists: its places are used unchecked to read them.
ScriptShotCardContent buildScriptShotCardContent(const WorkbenchV2ScriptShot& shot, const ScriptShotAssetNames& assets,
                                                 const ScriptShotAssetIndex& index) {
    ScriptShotCardContent content;
    // Shot 7 becomes "分镜07", shot 123 stays "分镜123".
    content.title = QStringLiteral("分镜") + QStringLiteral("%1").arg(shot.shotNo, 2, 10, QLatin1Char('0'));
    const QList<qint64> scene = shot.sceneId ? QList<qint64>{*shot.sceneId} : QList<qint64>{};
    content.fields = {
        {QStringLiteral("场景"), scriptShotContentNames(assets.scenes, index.scenes, scene)},
        {QStringLiteral("角色"), scriptShotContentNames(assets.characters, index.characters, shot.peopleIds)},
        {QStringLiteral("道具"), scriptShotContentNames(assets.props, index.props, shot.propIds)},
        {QStringLiteral("运镜"), shot.camera},
        {QStringLiteral("画面"), shot.visual},
        {QStringLiteral("台词"), shot.dialogue},
        {QStringLiteral("推荐时长"), scriptShotDurationText(shot.durationSeconds)},
    };
    return content;
}

QString scriptShotDurationText(double seconds) {
    return QString::number(seconds, 'g', 12) + QStringLiteral(" 秒");
}

// With a current duration of 5, "2.5 秒" gives 3, "5.4" passes the first check but rounds to 5 and
// gives none, and "0.4" rounds to 0 and gives none.
std::optional<qint64> scriptShotDurationChange(const QString& text, double current) {
    QString digits = text;
    digits.remove(QStringLiteral("秒"));
    digits = digits.trimmed();
    bool ok = false;
    const double value = digits.toDouble(&ok);
    // The upper bound also keeps the cast below well within the range of qint64.
    if (!ok || !std::isfinite(value) || value <= 0 || value > 1e9 || value == current)
        return std::nullopt;
    const auto whole = static_cast<qint64>(std::floor(value + 0.5));
    // A fraction that rounds to the shot's own duration changes nothing on the service.
    return whole > 0 && double(whole) != current ? std::optional<qint64>(whole) : std::nullopt;
}

// Unlike the card's field, this one takes no unit and no fraction: "5 秒" and "2.5" fail in toInt,
// as does a number too large for int.
std::optional<int> scriptShotAddDuration(const QString& text) {
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    return ok && value > 0 ? std::optional<int>(value) : std::nullopt;
}

} // namespace mz
