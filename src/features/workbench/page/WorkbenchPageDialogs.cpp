#include "WorkbenchPageDialogs.h"

namespace mz {

WorkbenchPageDialogs::~WorkbenchPageDialogs() = default;

QCoro::Task<std::optional<QString>> NoWorkbenchPageDialogs::chooseSavePath(QObject*, QString,
                                                                           QList<WorkbenchSaveFileType>) {
    co_return std::nullopt;
}

QCoro::Task<std::optional<qint64>> NoWorkbenchPageDialogs::pickImageModel(QObject*, QString,
                                                                          QList<WorkbenchImageModelRow>) {
    co_return std::nullopt;
}

const Provider<std::shared_ptr<WorkbenchPageDialogs>> workbenchPageDialogsProvider{
    "workbenchPageDialogsProvider",
    [](Ref&) -> std::shared_ptr<WorkbenchPageDialogs> { return std::make_shared<NoWorkbenchPageDialogs>(); }};

} // namespace mz
