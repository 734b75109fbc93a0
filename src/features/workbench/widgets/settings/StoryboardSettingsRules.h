#pragma once

#include "features/workbench/widgets/settings/VideoSettingsRules.h"

#include <QList>
#include <QSize>
#include <QString>

namespace mz {

// One aspect ratio the storyboard settings offer.
struct AspectRatioOption {
    QString value;
    QString label;
    int id = 0;

    bool operator==(const AspectRatioOption&) const = default;
};
// The six ratios in the order the sheet shows them.
const QList<AspectRatioOption>& aspectRatioOptions();
// The outlined frame an `AspectRatioTile` draws for a ratio (width x height).
QSize aspectRatioTileFrame(const QString& value);

// The change a model choice hands back: the model's id, the current ratio when it lists it (else its first), its
// first quality, and its default duration when listed (else its first). StateError "视频模型参数不完整" for a model
// without ratios, qualities or durations.
VideoSettingsSelection resolveVideoModelSelection(const WorkbenchModelOption& model, const QString& currentRatio);

} // namespace mz
