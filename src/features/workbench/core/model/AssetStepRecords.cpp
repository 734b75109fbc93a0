#include "AssetStepRecords.h"

#include "RecordText.h"

namespace mz {

using namespace recordtext;

QString toString(WorkbenchAssetKind kind) {
    static const char* const names[] = {"scene", "character", "prop"};
    return QStringLiteral("WorkbenchAssetKind.") + QLatin1String(names[static_cast<int>(kind)]);
}

QString SelectedStyle::toString() const {
    return record("SelectedStyle", {field("styleId", styleId), field("name", name), field("categoryName", categoryName),
                                    field("imageUrl", imageUrl)});
}

QString WorkbenchV2Asset::toString() const {
    return record("WorkbenchV2Asset",
                  {field("id", id), field("kind", mz::toString(kind)), field("scriptCopyId", value(scriptCopyId)),
                   field("scriptVersion", value(scriptVersion)), field("assetVersion", value(assetVersion)),
                   field("name", name), field("imageUrl", imageUrl), field("mainImageId", value(mainImageId)),
                   field("generationStatus", generationStatus), field("placeholder", value(placeholder))});
}

} // namespace mz
