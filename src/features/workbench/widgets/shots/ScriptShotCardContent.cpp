#include "ScriptShotCardContent.h"

#include <QStringList>

#include <cmath>

namespace mz {

namespace {

// The names of `assets` whose id (as text) is one of `ids`, in the asset list's order, joined with "、".
QString scriptShotContentNames(const QList<WorkbenchV2Asset>& assets, const QList<qint64>& ids) {
    if (ids.isEmpty())
        return {};
    // The ids as text once, not once per asset: a board of 300 shots over 1,000 assets asks this 900 times.
    QStringList wanted;
    wanted.reserve(ids.size());
    for (qint64 id : ids)
        wanted.append(QString::number(id));
    QStringList names;
    for (const WorkbenchV2Asset& asset : assets)
        if (wanted.contains(asset.id))
            names.append(asset.name);
    return names.join(QStringLiteral("、"));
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
    ScriptShotCardContent content;
    content.title = QStringLiteral("分镜") + QStringLiteral("%1").arg(shot.shotNo, 2, 10, QLatin1Char('0'));
    const QList<qint64> scene = shot.sceneId ? QList<qint64>{*shot.sceneId} : QList<qint64>{};
    content.fields = {
        {QStringLiteral("场景"), scriptShotContentNames(assets.scenes, scene)},
        {QStringLiteral("角色"), scriptShotContentNames(assets.characters, shot.peopleIds)},
        {QStringLiteral("道具"), scriptShotContentNames(assets.props, shot.propIds)},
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

std::optional<qint64> scriptShotDurationChange(const QString& text, double current) {
    QString digits = text;
    digits.remove(QStringLiteral("秒"));
    digits = digits.trimmed();
    bool ok = false;
    const double value = digits.toDouble(&ok);
    if (!ok || !std::isfinite(value) || value <= 0 || value > 1e9 || value == current)
        return std::nullopt;
    const auto whole = static_cast<qint64>(std::floor(value + 0.5));
    // A fraction that rounds to the shot's own duration changes nothing on the service.
    return whole > 0 && double(whole) != current ? std::optional<qint64>(whole) : std::nullopt;
}

std::optional<int> scriptShotAddDuration(const QString& text) {
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    return ok && value > 0 ? std::optional<int>(value) : std::nullopt;
}

} // namespace mz
