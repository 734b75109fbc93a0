#pragma once

#include "core/scope/Scope.h"

#include <qcoro/qcorotask.h>

class QObject;

namespace mz {

// The home page's two ways into the workbench. `page` is the home screen asking: once it is gone (or when it is
// null) nothing further is shown, navigated or created. Both need a signed-in user (StateError "Workbench entry
// requires an authenticated user." without one); the home page runs them behind the sign-in gate.

// A fresh draft session on the script step, then the workbench (replacing the home page) or the outcome's toast.
QCoro::Task<> startCreationFromHome(Scope& scope, QObject* page);

// Picks a TXT or Markdown file through the script file dialog (opened over `dialogContext`, a shown item of the
// page), checks it (one that could never be uploaded shows the invalid-file text and nothing more), starts a fresh
// draft session, creates the project for the file (titled after it) and opens it in place of the home page; the
// workbench uploads the file there once it is open. A project that could not be created shows
// "剧本导入失败，请稍后重试".
QCoro::Task<> importScriptFileFromHome(Scope& scope, QObject* page, QObject* dialogContext);

} // namespace mz
