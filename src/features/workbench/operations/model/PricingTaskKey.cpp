/*
 * Translates pricing tasks and task keys into names, wire texts and each other. A key has two
 * texts: a name for printing and a wire text taken from pricingWireKeys. Reading a wire text back
 * runs the same wireKey() over the list of keys, so both directions share one spelling. A new key
 * needs an entry in each switch over keys and in that list.
 */
#include "PricingTaskKey.h"

#include "features/workbench/operations/api/PricingWireKeys.h"

namespace mz {

// The bare name without the enum prefix; toString adds the prefix. A value outside the enumerators
// gives an empty string.
QString pricingTaskName(PricingTask task) {
    switch (task) {
    case PricingTask::assetExtraction:
        return QStringLiteral("assetExtraction");
    case PricingTask::characterGeneration:
        return QStringLiteral("characterGeneration");
    case PricingTask::exportVideo:
        return QStringLiteral("exportVideo");
    case PricingTask::gridRegeneration:
        return QStringLiteral("gridRegeneration");
    case PricingTask::propGeneration:
        return QStringLiteral("propGeneration");
    case PricingTask::sceneGeneration:
        return QStringLiteral("sceneGeneration");
    case PricingTask::scriptGeneration:
        return QStringLiteral("scriptGeneration");
    case PricingTask::shotDubbingRegeneration:
        return QStringLiteral("shotDubbingRegeneration");
    case PricingTask::shotVideoGeneration:
        return QStringLiteral("shotVideoGeneration");
    case PricingTask::storyboardGeneration:
        return QStringLiteral("storyboardGeneration");
    case PricingTask::storyboardRegeneration:
        return QStringLiteral("storyboardRegeneration");
    }
    return {};
}

QString toString(PricingTask task) {
    return QStringLiteral("PricingTask.") + pricingTaskName(task);
}

namespace {
QString keyName(WorkbenchV2PricingTaskKey key) {
    switch (key) {
    case WorkbenchV2PricingTaskKey::scriptGeneration:
        return QStringLiteral("scriptGeneration");
    case WorkbenchV2PricingTaskKey::scriptRegeneration:
        return QStringLiteral("scriptRegeneration");
    case WorkbenchV2PricingTaskKey::styleReferenceGeneration:
        return QStringLiteral("styleReferenceGeneration");
    case WorkbenchV2PricingTaskKey::roleGeneration:
        return QStringLiteral("roleGeneration");
    case WorkbenchV2PricingTaskKey::sceneGeneration:
        return QStringLiteral("sceneGeneration");
    case WorkbenchV2PricingTaskKey::propGeneration:
        return QStringLiteral("propGeneration");
    case WorkbenchV2PricingTaskKey::storyboardGeneration:
        return QStringLiteral("storyboardGeneration");
    case WorkbenchV2PricingTaskKey::storyboardVideo:
        return QStringLiteral("storyboardVideo");
    }
    return {};
}

// C++ cannot iterate over an enum, so the keys are listed by hand. A key left out here would still
// be written by wireKey() but never recognised by pricingTaskKeyFromWire().
constexpr WorkbenchV2PricingTaskKey allKeys[] = {
    WorkbenchV2PricingTaskKey::scriptGeneration,         WorkbenchV2PricingTaskKey::scriptRegeneration,
    WorkbenchV2PricingTaskKey::styleReferenceGeneration, WorkbenchV2PricingTaskKey::roleGeneration,
    WorkbenchV2PricingTaskKey::sceneGeneration,          WorkbenchV2PricingTaskKey::propGeneration,
    WorkbenchV2PricingTaskKey::storyboardGeneration,     WorkbenchV2PricingTaskKey::storyboardVideo,
};
} // namespace

QString toString(WorkbenchV2PricingTaskKey key) {
    return QStringLiteral("WorkbenchV2PricingTaskKey.") + keyName(key);
}

QString wireKey(WorkbenchV2PricingTaskKey key) {
    using namespace pricingWireKeys;
    // The unqualified names returned below are the text constants of pricingWireKeys; the
    // enumerators share some of those names but always need their enum's prefix. For example,
    // roleGeneration gives "role_gen".
    switch (key) {
    case WorkbenchV2PricingTaskKey::scriptGeneration:
        return QString::fromLatin1(scriptGeneration);
    case WorkbenchV2PricingTaskKey::scriptRegeneration:
        return QString::fromLatin1(scriptRegeneration);
    case WorkbenchV2PricingTaskKey::styleReferenceGeneration:
        return QString::fromLatin1(styleReferenceGeneration);
    case WorkbenchV2PricingTaskKey::roleGeneration:
        return QString::fromLatin1(roleGeneration);
    case WorkbenchV2PricingTaskKey::sceneGeneration:
        return QString::fromLatin1(sceneGeneration);
    case WorkbenchV2PricingTaskKey::propGeneration:
        return QString::fromLatin1(propGeneration);
    case WorkbenchV2PricingTaskKey::storyboardGeneration:
        return QString::fromLatin1(storyboardGeneration);
    case WorkbenchV2PricingTaskKey::storyboardVideo:
        return QString::fromLatin1(storyboardVideo);
    }
    return {};
}

// Several keys share a task, so the mapping cannot be reversed: eight keys lead to five tasks.
// Code that must tell a first script from a regenerated one has to keep the key.
PricingTask pricingTaskOf(WorkbenchV2PricingTaskKey key) {
    switch (key) {
    case WorkbenchV2PricingTaskKey::scriptGeneration:
    case WorkbenchV2PricingTaskKey::scriptRegeneration:
        return PricingTask::scriptGeneration;
    // A style reference is one generated image of a look; no submission checks this task.
    case WorkbenchV2PricingTaskKey::styleReferenceGeneration:
        return PricingTask::sceneGeneration;
    case WorkbenchV2PricingTaskKey::roleGeneration:
        return PricingTask::characterGeneration;
    case WorkbenchV2PricingTaskKey::sceneGeneration:
        return PricingTask::sceneGeneration;
    case WorkbenchV2PricingTaskKey::propGeneration:
        return PricingTask::propGeneration;
    // Both storyboard keys give one task. Their wire texts, "storyboard_gen" and
    // "storyboard_video", are also the two types with which PricingOperationRequest accepts that
    // task without episodeId and mode.
    case WorkbenchV2PricingTaskKey::storyboardGeneration:
    case WorkbenchV2PricingTaskKey::storyboardVideo:
        return PricingTask::storyboardGeneration;
    }
    return PricingTask::scriptGeneration;
}

// The match is exact, with no trimming or case folding: "storyboard_video" gives storyboardVideo,
// while "Storyboard_video" or an empty text gives nullopt.
std::optional<WorkbenchV2PricingTaskKey> pricingTaskKeyFromWire(const QString& text) {
    for (auto key : allKeys) {
        if (wireKey(key) == text)
            return key;
    }
    return std::nullopt;
}

// The parameter is unnamed and unread, so the text is the same for whatever mode is passed.
QString toString(StoryboardPricingMode) {
    return QStringLiteral("StoryboardPricingMode.regenerateEpisode1");
}

} // namespace mz
