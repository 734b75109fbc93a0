#pragma once

#include <QHash>
#include <QString>

#include <memory>
#include <optional>

namespace mz {

// What a keyed operation works on; the resource text goes with the kind.
enum class WorkbenchOperationKind {
    projectTitle, // "project-title"
    previewLoad,  // "project-preview"
    scriptFile,   // "script-input-slot"
    assetImage,   // the asset's id text
    sceneGrid,    // the asset's id text, with the grid number in the key's grid field
};
QString toString(WorkbenchOperationKind kind);

struct WorkbenchOperationKey {
    std::optional<qint64> projectId;
    int projectEpoch = 0;
    QString resource;
    WorkbenchOperationKind kind = WorkbenchOperationKind::projectTitle;
    // The grid number for a scene grid, 0 otherwise.
    int grid = 0;

    static QString projectTitleResource() { return QStringLiteral("project-title"); }
    static QString previewLoadResource() { return QStringLiteral("project-preview"); }
    static QString scriptFileResource() { return QStringLiteral("script-input-slot"); }

    bool operator==(const WorkbenchOperationKey&) const = default;
    QString toString() const;
};

size_t qHash(const WorkbenchOperationKey& key, size_t seed = 0);

struct WorkbenchOperationLease {
    WorkbenchOperationKey key;
    int sessionGeneration = 0;
    int sequence = 0;

    bool operator==(const WorkbenchOperationLease&) const = default;
    QString toString() const;
};

// Leases are handed out by reference: a lease is current only while the registry holds that very object.
using WorkbenchOperationLeaseRef = std::shared_ptr<const WorkbenchOperationLease>;

// The newest lease per operation key, so that only the newest request for one resource wins.
class WorkbenchOperationRegistry {
public:
    // A new lease replaces any lease stored for the key.
    WorkbenchOperationLeaseRef issue(const WorkbenchOperationKey& key, int sessionGeneration);
    // None when the key already has a lease (callers answer blocked/duplicate).
    WorkbenchOperationLeaseRef tryIssue(const WorkbenchOperationKey& key, int sessionGeneration);
    bool isCurrent(const WorkbenchOperationLeaseRef& lease) const;
    // Removes the key when the lease is current; false (and nothing changed) otherwise.
    bool release(const WorkbenchOperationLeaseRef& lease);
    // Moves a current lease to the key of a new project id and epoch, unless another lease holds that key.
    WorkbenchOperationLeaseRef rekey(const WorkbenchOperationLeaseRef& lease, std::optional<qint64> projectId,
                                     int projectEpoch);

    // Drops every lease (the controller's teardown); the counter keeps growing.
    void clear() { m_leases.clear(); }

    int counter() const { return m_counter; }
    qsizetype size() const { return m_leases.size(); }

private:
    QHash<WorkbenchOperationKey, WorkbenchOperationLeaseRef> m_leases;
    int m_counter = 0;
};

} // namespace mz
