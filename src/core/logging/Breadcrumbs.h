#pragma once

#include <QList>
#include <QPair>
#include <QString>

#include <functional>

namespace mz {

// One trail entry of the crash-report client: what the program was doing shortly before a report. The fields are
// texts the caller chose to record; nothing secret belongs in them.
struct Breadcrumb {
    QString message;
    QString category;
    QString type = QStringLiteral("info");
    QString level = QStringLiteral("info");
    qint64 timestampMs = 0;
    // In the order they were added.
    QList<QPair<QString, QString>> data;
    bool operator==(const Breadcrumb&) const = default;
};

// Where breadcrumbs go: the crash reporter sets one while it is enabled; without one they go nowhere.
using BreadcrumbSink = std::function<void(const Breadcrumb&)>;
// Returns the previous sink.
BreadcrumbSink setBreadcrumbSink(BreadcrumbSink sink);
// Hands the breadcrumb to the sink; whatever the sink throws is swallowed, so recording never disturbs the caller.
void addBreadcrumb(const Breadcrumb& breadcrumb) noexcept;

} // namespace mz
