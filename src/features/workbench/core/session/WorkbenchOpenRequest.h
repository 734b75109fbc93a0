#pragma once

#include "core/async/SharedFuture.h"
#include "features/workbench/core/session/WorkbenchOpenOutcome.h"

#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace mz {

// One attempt to change a user's session, stamped with the user's request number and the controller's epoch.
struct WorkbenchOpenRequest {
    QString userId;
    qint64 requestNumber = 0;
    qint64 epoch = 0;
    bool operator==(const WorkbenchOpenRequest&) const = default;
    QString toString() const;
};

// Identical opens that run at the same time share one future. A later call joins an entry only while the entry's
// request is still current; each entry removes itself when its future completes.
template <class Key> class WorkbenchOpenJoins {
public:
    struct Entry {
        Key key;
        WorkbenchOpenRequest request;
        SharedFuture<WorkbenchOpenOutcome> future;
        quint64 id = 0;
        ListenerHandle completion;
    };

    std::optional<SharedFuture<WorkbenchOpenOutcome>>
    joinable(const Key& key, const std::function<bool(const WorkbenchOpenRequest&)>& isCurrent) const {
        for (const auto& entry : *m_entries)
            if (entry.key == key && !entry.future.isDone() && isCurrent(entry.request))
                return entry.future;
        return std::nullopt;
    }

    void add(Key key, WorkbenchOpenRequest request, SharedFuture<WorkbenchOpenOutcome> future) {
        if (future.isDone())
            return;
        const quint64 id = ++m_ids;
        // The callback names the entry by id: holding the future would make a cycle through its own state.
        ListenerHandle completion = future.subscribe([entries = std::weak_ptr<std::vector<Entry>>(m_entries), id]() {
            if (auto list = entries.lock())
                std::erase_if(*list, [id](const Entry& entry) { return entry.id == id; });
        });
        m_entries->push_back(Entry{std::move(key), std::move(request), std::move(future), id, std::move(completion)});
    }

    int size() const { return static_cast<int>(m_entries->size()); }

private:
    std::shared_ptr<std::vector<Entry>> m_entries = std::make_shared<std::vector<Entry>>();
    quint64 m_ids = 0;
};

// (user, project, step, title) of an entry open.
struct WorkbenchEntryOpenKey {
    QString userId;
    qint64 projectId = 0;
    int step = 1;
    QString title;
    bool operator==(const WorkbenchEntryOpenKey&) const = default;
};

// (user, project) of a takeover.
struct WorkbenchTakeoverKey {
    QString userId;
    qint64 projectId = 0;
    bool operator==(const WorkbenchTakeoverKey&) const = default;
};

// (user, project, content version, step) of a plain open; the step is always the script step.
struct WorkbenchProjectOpenKey {
    QString userId;
    qint64 projectId = 0;
    std::optional<qint64> contentVersion;
    int step = 1;
    bool operator==(const WorkbenchProjectOpenKey&) const = default;
};

} // namespace mz
