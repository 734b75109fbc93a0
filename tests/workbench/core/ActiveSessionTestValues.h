#pragma once

// Sessions and stores the active-session tests share.
#include "core/async/UtcTime.h"
#include "core/storage/KeyValueStore.h"
#include "features/workbench/core/api/WorkbenchActiveSession.h"

#include <QSaveFile>
#include <QTemporaryDir>

#include <memory>

namespace mz::test {

// 2026-01-01T08:30:00.120450Z: microseconds that a millisecond codec would lose.
inline TimePoint sessionTime(std::chrono::microseconds offset = {}) {
    return *parseUtcIso8601(u"2026-01-01T08:30:00.120450Z") + offset;
}

inline WorkbenchActiveSession projectSession(const QString& sessionId, qint64 projectId,
                                             const QString& title = QStringLiteral("雨夜"),
                                             WorkbenchStep step = WorkbenchStep::assets) {
    return WorkbenchActiveSession(sessionId, projectId, title, step, 4, sessionTime());
}

inline WorkbenchActiveSession draftSession(const QString& sessionId, const QString& idea = QStringLiteral("一个故事")) {
    WorkbenchLocalDraft draft;
    draft.projectTitle = QStringLiteral("草稿");
    draft.ideaText = idea;
    return WorkbenchActiveSession(sessionId, std::nullopt, {}, WorkbenchStep::script, std::nullopt, sessionTime(),
                                  draft);
}

// A key-value store in a private folder; `refuse` makes the file refuse every write while it is true.
struct TestKeyValue {
    QTemporaryDir dir;
    std::shared_ptr<bool> refuse = std::make_shared<bool>(false);
    std::shared_ptr<KeyValueStore> store;

    TestKeyValue() { open(); }
    void open() {
        KeyValueStore::Options options;
        options.directory = dir.path();
        options.beforeCommit = [flag = refuse](QSaveFile&) { return !*flag; };
        store = KeyValueStore::open(options);
    }
    // Closes the store and opens the same file again (a restart).
    void reopen() {
        store.reset();
        open();
    }
};

} // namespace mz::test
