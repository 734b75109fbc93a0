#pragma once

// The description text of the asset detail dialog: the asset's description, scene atmosphere, prop category and
// prompt as labelled lines ("道具描述：…"), read back line by line when the edited asset is built.
#include "features/workbench/core/model/AssetStepRecords.h"

#include <QString>

#include <optional>

namespace mz {

// The labels of the lines, each followed by the full-width colon "：".
namespace assetDescriptionLabels {
inline const QString propDescription = QStringLiteral("道具描述");
inline const QString propCategory = QStringLiteral("道具分类");
inline const QString characterDescription = QStringLiteral("角色描述");
inline const QString sceneDescription = QStringLiteral("场景描述");
inline const QString sceneAtmosphere = QStringLiteral("场景氛围");
inline const QString prompt = QStringLiteral("提示词");
} // namespace assetDescriptionLabels

// The description label of a kind: "道具描述", "角色描述" or "场景描述".
QString assetDescriptionLabel(WorkbenchAssetKind kind);

// The value of the first line (trimmed) that starts with `label` and the full-width colon, trimmed; none when there
// is no such line or its value is blank. An ASCII colon does not count.
std::optional<QString> readAssetDescriptionLine(const QString& text, const QString& label);

// A scene prompt without the prompt labels nested at its start ("提示词：提示词：…"), at most five of them; both
// colons count here.
QString stripNestedPromptLabels(const QString& prompt);

// The block the description input starts with.
QString composeAssetDescriptionBlock(const WorkbenchV2Asset& asset);

} // namespace mz
