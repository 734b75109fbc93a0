#pragma once

#include <QtGlobal>

namespace mz {

// Where writes to a script copy (assets, storyboards, finished AI tasks) report that the copy changed on the
// service, so that cached loads of it are dropped.
class AssetChangeNotifier {
public:
    virtual ~AssetChangeNotifier() = default;
    virtual void notifyChanged(qint64 projectId, qint64 scriptCopyId) = 0;
};

} // namespace mz
