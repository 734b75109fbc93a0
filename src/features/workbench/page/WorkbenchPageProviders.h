#pragma once

#include "core/scope/Scope.h"
#include "features/workbench/core/model/WorkbenchAiTaskRecord.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QVariantMap>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace mz {

// The export data service of the signed-in user (the preview and export step builds the real one).
class WorkbenchExportRepository {
public:
    virtual ~WorkbenchExportRepository();
    virtual QCoro::Task<QList<QVariantMap>> fetchExportRecords(qint64 projectId) = 0;
};

// Over the signed-in user's task supervisor: StateError "Workbench V2 task supervisor is unavailable." while there
// is none (nobody signed in); the preview step's export repository behind it.
extern const Provider<std::shared_ptr<WorkbenchExportRepository>> workbenchExportRepositoryProvider;
// The port the export controller reads; watches the implementation above.
extern const Provider<std::shared_ptr<WorkbenchExportRepository>> exportRepositoryProvider;

// Run by the export controller after an export; by default completes at once and does nothing.
using WorkbenchProjectReloadHook = std::function<QCoro::Task<>(bool force)>;
extern const Provider<WorkbenchProjectReloadHook> projectReloadHookProvider;

// The asset workspace's optional image upload (bytes, file name, slot) -> image URL: absent in this configuration.
using WorkbenchImageUploadHook =
    std::function<QCoro::Task<std::optional<QString>>(QByteArray bytes, QString fileName, QString slot)>;
extern const Provider<std::optional<WorkbenchImageUploadHook>> imageUploadHookProvider;

// The task records of one project in the signed-in identity's hub, rebuilt on every hub signal.
extern const ProviderFamily<QList<WorkbenchAiTaskRecord>, qint64> workbenchProjectTaskRecordsProvider;

} // namespace mz
