#pragma once

#include "core/scope/Scope.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

class QObject;

namespace mz {

class AppNavigator;

// The entries of the home screens and the user's dramas into the workbench.

// After the service deleted a project: the signed-in user's session forgets it (nothing while signed out).
QCoro::Task<> forgetDeletedDramaProject(Scope& scope, qint64 projectId);

// Renames a project of the user's dramas (its snapshot's version first, then the rename); throws on failure.
QCoro::Task<> renameDramaProject(Scope& scope, qint64 projectId, QString title);

// A home action: the workbench route without a project, on top of the current screen.
void homeOpenWorkbench(AppNavigator& navigator);

// The step a drama card resumes at: its resume step, else its progress step, else 1 (each clamped to 1..4).
int dramaCardStep(std::optional<int> resumeStep, std::optional<int> progressStep);

// A tap on a card of the user's dramas opens it through the workbench's entry (replacing the screen), with the
// project name as fallback title; an error is logged ("my_dramas.card_tap.error") and passed on.
QCoro::Task<> myDramasCardTap(Scope& scope, QObject* context, QString projectName, qint64 projectId,
                              std::optional<int> resumeStep, std::optional<int> progressStep);

} // namespace mz
