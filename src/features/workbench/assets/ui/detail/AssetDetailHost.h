#pragma once

// Shows the asset detail dialog and the voice picker as items over the window of a context item.
#include "features/workbench/core/model/CreationCatalogRecords.h"

#include <QList>
#include <QObject>

#include <functional>

class QQuickItem;

namespace mz {

class AssetDetailPanel;

// The dialog over the context item's window, in the context's QML engine; it takes the panel and goes when the
// panel asks to close. Null (and the panel deleted) when the context is no item in a window or the dialog cannot be
// made.
QQuickItem* showAssetDetailDialog(QObject* context, AssetDetailPanel* panel);

// The voice list over the context's window (64 % scrim); the chosen voice goes to `chosen`, then the list closes.
QQuickItem* showVoicePicker(QObject* context, QList<VoiceOption> voices,
                            std::function<void(const VoiceOption&)> chosen);

} // namespace mz
