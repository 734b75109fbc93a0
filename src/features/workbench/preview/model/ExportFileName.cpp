/*
 * Gives an export a name that ends in ".mp4"; trimming serves only the blank test, so outer spaces
 * stay.
 */
#include "features/workbench/preview/model/ExportFileName.h"

namespace mz {

QString exportFileName(const QString& name) {
    if (name.trimmed().isEmpty())
        return QStringLiteral("export.mp4");
    if (name.endsWith(QLatin1String(".mp4"), Qt::CaseInsensitive))
        return name;
    return name + QStringLiteral(".mp4");
}

} // namespace mz
