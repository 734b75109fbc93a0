/*
 * Computes the dialog's frame from the width and height alone, keeping no state between calls.
 */
#include "AssetDetailLayout.h"

#include <algorithm>

namespace mz {

AssetDetailFrame assetDetailFrame(double width, double height) {
    AssetDetailFrame frame;
    if (width < 600) {
        frame.narrow = true;
        frame.size = QSizeF(std::max(width, 0.0), std::max(height, 0.0));
        return frame;
    }
    frame.compact = width < 1200 || height < 800;
    frame.horizontalMargin = frame.compact ? 12 : 56;
    frame.verticalMargin = frame.compact ? 12 : 24;
    // A 1300 × 900 space gives 1188 × 852; the lower bound keeps small heights from going
    // negative.
    frame.size = QSizeF(std::clamp(width - 2 * frame.horizontalMargin, 0.0, 1810.0),
                        std::clamp(height - 2 * frame.verticalMargin, 0.0, 934.0));
    return frame;
}

} // namespace mz
