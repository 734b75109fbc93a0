/*
 * Translates an asset kind into its wire, screen and value names, and an image slot name to and
 * from its 1-based grid number. Both reverse lookups search what the forward direction reads, so
 * the two directions stay in step when a text changes. The only state is a pair of constant slot
 * lists, built on first use.
 */
#include "AssetKinds.h"

#include "core/result/AppFailure.h"

namespace mz {

QString assetKindWireText(WorkbenchAssetKind kind) {
    switch (kind) {
    case WorkbenchAssetKind::scene:
        return QStringLiteral("scene");
    case WorkbenchAssetKind::character:
        return QStringLiteral("person");
    case WorkbenchAssetKind::prop:
        return QStringLiteral("prop");
    }
    return {};
}

// Compares exactly: "person" gives character, while "character" and "Person" give none. A new kind
// has to join this list as well as the switch above, or its text is not recognised.
std::optional<WorkbenchAssetKind> assetKindFromWireText(const QString& text) {
    for (const auto kind : {WorkbenchAssetKind::scene, WorkbenchAssetKind::character, WorkbenchAssetKind::prop})
        if (assetKindWireText(kind) == text)
            return kind;
    return std::nullopt;
}

QString assetKindDisplayWord(WorkbenchAssetKind kind) {
    switch (kind) {
    case WorkbenchAssetKind::scene:
        return QStringLiteral("场景");
    case WorkbenchAssetKind::character:
        return QStringLiteral("角色");
    case WorkbenchAssetKind::prop:
        return QStringLiteral("道具");
    }
    return {};
}

QString assetKindSectionWord(WorkbenchAssetKind kind) {
    return kind == WorkbenchAssetKind::character ? QStringLiteral("人物") : assetKindDisplayWord(kind);
}

QString assetKindValueName(WorkbenchAssetKind kind) {
    switch (kind) {
    case WorkbenchAssetKind::scene:
        return QStringLiteral("scene");
    case WorkbenchAssetKind::character:
        return QStringLiteral("character");
    case WorkbenchAssetKind::prop:
        return QStringLiteral("prop");
    }
    return {};
}

// Characters and props share the view list. A slot's position is its grid minus one, so reordering
// a list renumbers its slots.
const QStringList& assetSlotTypes(WorkbenchAssetKind kind) {
    static const QStringList scene = {QStringLiteral("main"), QStringLiteral("long_shot"),
                                      QStringLiteral("medium_shot"), QStringLiteral("close_shot")};
    static const QStringList views = {QStringLiteral("main"), QStringLiteral("three_view"), QStringLiteral("six_view"),
                                      QStringLiteral("nine_view")};
    return kind == WorkbenchAssetKind::scene ? scene : views;
}

QString slotTypeForGrid(WorkbenchAssetKind kind, int grid) {
    // The upper bound is the length of both lists and keeps at() within range. Grid 3 of a scene
    // reads index 2, "medium_shot".
    if (grid < 1 || grid > 4)
        throw ArgumentError(QStringLiteral("is outside the V2 slot range"), QStringLiteral("grid"), grid);
    return assetSlotTypes(kind).at(grid - 1);
}

int gridOfSlotType(WorkbenchAssetKind kind, const QString& slotType) {
    // The same text can be valid for one kind and not another: "three_view" is index 1, so grid 2,
    // for a prop, but -1 for a scene.
    const qsizetype index = assetSlotTypes(kind).indexOf(slotType);
    if (index < 0)
        throw InvalidResponseFailure(QStringLiteral("V2 素材返回了不支持的图位 ") + slotType);
    return static_cast<int>(index) + 1;
}

} // namespace mz
