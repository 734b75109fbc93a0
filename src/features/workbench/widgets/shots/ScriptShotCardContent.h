#pragma once

#include "features/workbench/core/model/AssetStepRecords.h"
#include "features/workbench/core/model/ScriptStepRecords.h"

#include <QList>
#include <QMultiHash>
#include <QString>

#include <optional>
#include <utility>

namespace mz {

// What one shot card shows: "分镜" + the shot number (two digits at least) and its seven label/value rows in card
// order ("场景", "角色", "道具", "运镜", "画面", "台词", "推荐时长").
struct ScriptShotCardContent {
    QString title;
    QList<std::pair<QString, QString>> fields;

    bool operator==(const ScriptShotCardContent&) const = default;
    // The value of a label, empty when the card has no such row.
    QString valueOf(const QString& label) const;
};

// The copy's assets the rows name: scenes by the shot's scene id, characters and props by its id lists, each in
// the order of the asset list.
struct ScriptShotAssetNames {
    QList<WorkbenchV2Asset> scenes;
    QList<WorkbenchV2Asset> characters;
    QList<WorkbenchV2Asset> props;

    bool operator==(const ScriptShotAssetNames&) const = default;
};

ScriptShotCardContent buildScriptShotCardContent(const WorkbenchV2ScriptShot& shot, const ScriptShotAssetNames& assets);

// Where each id (as text) stands in its kind's list of the assets, every place of an id listed twice: naming a
// shot's assets looks up its few ids instead of walking every asset of the copy.
struct ScriptShotAssetIndex {
    QMultiHash<QString, int> scenes;
    QMultiHash<QString, int> characters;
    QMultiHash<QString, int> props;
};
ScriptShotAssetIndex indexScriptShotAssets(const ScriptShotAssetNames& assets);
// The same content, with `index` made from `assets`.
ScriptShotCardContent buildScriptShotCardContent(const WorkbenchV2ScriptShot& shot, const ScriptShotAssetNames& assets,
                                                 const ScriptShotAssetIndex& index);

// The duration as the card shows it: the number as it reads (5, 2.5) and " 秒".
QString scriptShotDurationText(double seconds);

// The whole seconds an edited "推荐时长" sends: every "秒" removed, trimmed, read as a number above 0 that differs
// from the shot's `current` duration, rounded half up; none when it does not read, is unchanged or rounds to 0.
std::optional<qint64> scriptShotDurationChange(const QString& text, double current);

// The add-shot dialog's field: the trimmed text as a whole number above 0, else none.
std::optional<int> scriptShotAddDuration(const QString& text);

} // namespace mz
