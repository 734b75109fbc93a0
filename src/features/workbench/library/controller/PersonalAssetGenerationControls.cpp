/*
 * Turns a snapshot of the generation state into what the editor's controls show and allow, without
 * changing anything. The label and the enabled check are separate rule lists over the same input,
 * so a new status or phase has to be weighed in both. What a press then does is sorted by task
 * status alone: failed reloads, while queued, running and unknown refuse. The menu value is taken
 * from the filtered menu entries, so it names a row the menu really has.
 */
#include "PersonalAssetGenerationControls.h"

namespace mz {

QString personalAssetGenerateButtonLabel(const PersonalAssetGenerationControlsInput& input) {
    if (input.busy)
        return QStringLiteral("处理中");
    const PersonalAssetImageGenerationState* generation = input.generation;
    const std::optional<PersonalAssetTaskStatus> status =
        generation ? generation->taskStatus() : std::optional<PersonalAssetTaskStatus>();
    const PersonalAssetGenerationPhase phase = generation ? generation->phase : PersonalAssetGenerationPhase::idle;
    // Tested ahead of the running rule, so an unconfirmed end wins even when the shown asset still
    // reads running.
    if (status == PersonalAssetTaskStatus::unknown || phase == PersonalAssetGenerationPhase::awaitingConfirmation)
        return QStringLiteral("状态确认中");
    if (status == PersonalAssetTaskStatus::failed)
        return QStringLiteral("重新加载");
    // The shown asset can be queued or running while the controller holds no task, so its own
    // status is asked as well.
    const bool shownGenerating =
        input.shownState && (input.shownState->generationStatus == PersonalAssetGenerationStatus::queued ||
                             input.shownState->generationStatus == PersonalAssetGenerationStatus::running);
    if (phase == PersonalAssetGenerationPhase::running || shownGenerating)
        return QStringLiteral("生成中");
    return QStringLiteral("生成图片");
}

bool personalAssetGenerateButtonEnabled(const PersonalAssetGenerationControlsInput& input) {
    const PersonalAssetImageGenerationState* generation = input.generation;
    if (input.busy || !generation || !input.shownState || generation->modelOptions.isEmpty())
        return false;
    // A failed status passes all the checks below, because the press is then needed to reload the
    // task.
    const std::optional<PersonalAssetTaskStatus> status = generation->taskStatus();
    if (status == PersonalAssetTaskStatus::queued || status == PersonalAssetTaskStatus::running)
        return false;
    // Covers the time before a task exists, and a reload, during which the task's status still
    // reads failed.
    if (generation->phase == PersonalAssetGenerationPhase::submitting)
        return false;
    if (status == PersonalAssetTaskStatus::unknown ||
        generation->phase == PersonalAssetGenerationPhase::awaitingConfirmation)
        return false;
    return true;
}

bool personalAssetGeneratePressReloads(const PersonalAssetImageGenerationState* generation) {
    return generation && generation->taskStatus() == PersonalAssetTaskStatus::failed;
}

bool personalAssetGeneratePressRunsOn(const PersonalAssetImageGenerationState* generation) {
    // Without a generation the status is empty, which equals none of the values below, so the
    // answer is false.
    const std::optional<PersonalAssetTaskStatus> status =
        generation ? generation->taskStatus() : std::optional<PersonalAssetTaskStatus>();
    return status == PersonalAssetTaskStatus::queued || status == PersonalAssetTaskStatus::running ||
           status == PersonalAssetTaskStatus::unknown;
}

QList<PersonalAssetImageModelOption>
personalAssetModelMenuEntries(const PersonalAssetImageGenerationState& generation) {
    QList<PersonalAssetImageModelOption> entries;
    for (const PersonalAssetImageModelOption& option : generation.modelOptions)
        if (option.enabled)
            entries.append(option);
    return entries;
}

std::optional<qint64> personalAssetModelMenuValue(const PersonalAssetImageGenerationState& generation) {
    const QList<PersonalAssetImageModelOption> entries = personalAssetModelMenuEntries(generation);
    if (entries.isEmpty())
        return std::nullopt;
    // With options 3 (disabled), 5 and 8 and model 3 selected, 3 is not among the entries and the
    // value falls back to 5.
    for (const PersonalAssetImageModelOption& option : entries)
        if (generation.selectedModelId == option.imageModelId)
            return option.imageModelId;
    return entries.first().imageModelId;
}

QString personalAssetGenerationConfirmText(const PersonalAssetImageQuote& quote) {
    return QStringLiteral("本次预计消耗 ") + QString::number(quote.totalCredits) + QStringLiteral(" 积分。");
}

} // namespace mz
