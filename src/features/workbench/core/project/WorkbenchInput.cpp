/*
 * Makes changed copies of a workbench input and its text form; the original is never altered, so a
 * caller has to keep the returned value.
 */
#include "WorkbenchInput.h"

#include "features/workbench/core/model/RecordText.h"

namespace mz {

using namespace recordtext;

WorkbenchInput WorkbenchInput::withIdea(QString newIdeaText) const {
    WorkbenchInput copy = *this;
    copy.ideaText = std::move(newIdeaText);
    return copy;
}

WorkbenchInput WorkbenchInput::withReferencedAssets(QList<QVariantMap> assets) const {
    WorkbenchInput copy = *this;
    copy.referencedAssets = std::move(assets);
    return copy;
}

// Referenced assets appear only as a count, so two inputs with different assets of equal number
// can print alike although operator== tells them apart.
QString WorkbenchInput::toString() const {
    return record("WorkbenchInput", {field("projectId", value(projectId)), field("scriptCopyId", value(scriptCopyId)),
                                     field("inputVersion", value(inputVersion)), field("ideaText", ideaText),
                                     field("referencedAssets", value(qint64(referencedAssets.size()))),
                                     field("canUploadNewFile", value(canUploadNewFile)), field("file", value(file)),
                                     field("context", value(context))});
}

} // namespace mz
