#pragma once

// The editor's generation controls as rules over the generation state: the model menu, the generate button's label
// and whether it can be pressed, and the confirmation's text.
#include "PersonalAssetImageGeneration.h"

#include <QList>
#include <QString>

#include <optional>

namespace mz {

// What the controls read. `generation` is null for an asset without a controller (a new one).
struct PersonalAssetGenerationControlsInput {
    const PersonalAssetImageGenerationState* generation = nullptr;
    // The editor runs one of its generation flows.
    bool busy = false;
    // The asset state the editor shows, if any.
    const PersonalAssetState* shownState = nullptr;
};

// "处理中", "状态确认中", "重新加载", "生成中" or "生成图片": the first rule that holds.
QString personalAssetGenerateButtonLabel(const PersonalAssetGenerationControlsInput& input);
bool personalAssetGenerateButtonEnabled(const PersonalAssetGenerationControlsInput& input);
// A press reloads the failed task instead of quoting.
bool personalAssetGeneratePressReloads(const PersonalAssetImageGenerationState* generation);
// A press is refused: the task is queued, running or its end is not known yet.
bool personalAssetGeneratePressRunsOn(const PersonalAssetImageGenerationState* generation);

// The enabled options in the service's order; the menu is shown only when there is one.
QList<PersonalAssetImageModelOption> personalAssetModelMenuEntries(const PersonalAssetImageGenerationState& generation);
// The selected model when it is among the entries, else the first entry; none without entries.
std::optional<qint64> personalAssetModelMenuValue(const PersonalAssetImageGenerationState& generation);

// "本次预计消耗 <total> 积分。"
QString personalAssetGenerationConfirmText(const PersonalAssetImageQuote& quote);

} // namespace mz
