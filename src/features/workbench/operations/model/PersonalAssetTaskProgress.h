#pragma once

#include <QString>

#include <optional>

namespace mz {

// The status of a personal-asset image task.
enum class PersonalAssetTaskStatus { queued, running, success, failed, cancelled, unknown };
QString toString(PersonalAssetTaskStatus status);

// What the personal-asset task waiter reports.
struct PersonalAssetTaskProgress {
    PersonalAssetTaskStatus status = PersonalAssetTaskStatus::unknown;
    QString stage;
    std::optional<QString> message;

    bool operator==(const PersonalAssetTaskProgress&) const = default;
    QString toString() const;
};

} // namespace mz
