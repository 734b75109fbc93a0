#pragma once

#include "core/result/AppFailure.h"

#include <QString>

#include <any>
#include <optional>

namespace mz {

// How a scheduled task ended: its work's value, a failure, or the cancellation reason.
struct WorkbenchAiTaskOutcome {
    enum class Kind { succeeded, failed, cancelled };

    Kind kind = Kind::succeeded;
    // The work function's value (succeeded only).
    std::any value;
    // The failure (failed) or the CancelledFailure reason (cancelled).
    std::optional<AppFailure> failure;

    static WorkbenchAiTaskOutcome succeeded(std::any value);
    static WorkbenchAiTaskOutcome failed(const AppFailure& failure);
    static WorkbenchAiTaskOutcome cancelled(const CancelledFailure& reason);

    bool isSucceeded() const { return kind == Kind::succeeded; }
    bool isFailed() const { return kind == Kind::failed; }
    bool isCancelled() const { return kind == Kind::cancelled; }
    // The value as T, or nothing when it is none or of another type.
    template <class T> std::optional<T> valueAs() const {
        if (const T* typed = std::any_cast<T>(&value))
            return *typed;
        return std::nullopt;
    }
    QString toString() const;
};

QString toString(WorkbenchAiTaskOutcome::Kind kind);

} // namespace mz
