#pragma once

#include "CustomStyleFormModel.h"
#include "StyleGalleryModel.h"

class QObject;

namespace mz {

class Scope;

// Opens the style gallery over `context` (an item in a window), following the scope's gallery sections; its create
// tile and button open the custom style form with `form`. Null when no dialog can be made there.
StyleGalleryModel* openStyleGallery(QObject* context, Scope* scope, StyleGalleryRequest gallery,
                                    CustomStyleFormRequest form);
// Opens the custom style form over `context`, following the scope's style catalog.
CustomStyleFormModel* openCustomStyleForm(QObject* context, Scope* scope, CustomStyleFormRequest form);

} // namespace mz
