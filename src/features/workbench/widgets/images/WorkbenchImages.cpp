/*
 * Hands QML's string use case to the shared rule, with `original` as the fallback.
 */
#include "WorkbenchImages.h"

#include "WorkbenchImageRules.h"

namespace mz {

int WorkbenchImages::decodeExtent(const QString& useCase, double extent, double devicePixelRatio) const {
    return mz::decodeExtent(parseEnumOr(useCase, AppImageUseCase::original), extent, devicePixelRatio);
}

} // namespace mz
