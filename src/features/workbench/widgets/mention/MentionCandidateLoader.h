#pragma once

#include "core/async/SharedFuture.h"
#include "features/workbench/core/model/MentionCandidates.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <map>
#include <optional>

namespace mz {

// Answers one candidate request with the pages of both sources.
using MentionCandidateFetch = std::function<QCoro::Task<MentionCandidatePages>(MentionCandidateRequest)>;

// The candidate cache of one mention editor: the first page of the current keyword and filter, further pages per
// source, and counters so that an answer overtaken by a newer keyword, filter or reset never lands. Listeners
// (the candidate list) follow `changed`; a disposed loader never changes or notifies again.
class MentionCandidateLoader : public QObject {
    Q_OBJECT

public:
    static constexpr int pageLimit = 20;
    static constexpr int maxKeywordLength = 32;

    explicit MentionCandidateLoader(MentionCandidateFetch fetch, QObject* parent = nullptr);
    ~MentionCandidateLoader() override;

    // The candidates of `keyword` and `filter`: at once from the loaded pages when they belong to both, joined
    // when the same load runs, else a new first-page load. Overtaken loads complete with an empty list; a failed
    // fetch completes with its error and leaves the pages as they were. A keyword longer than 32 characters
    // completes with an empty list without a request.
    SharedFuture<QList<MentionCandidate>> load(const QString& keyword, std::optional<MentionCandidateFilter> filter);
    // Loads the next page of `source` and merges it into that source's page; nothing when the page has no more
    // or that source already loads more. An answer after a newer load or reset is dropped; a fetch error is
    // rethrown after the loading mark is cleared.
    QCoro::Task<> loadMore(StoryboardPromptAssetCandidateSource source);
    // Forgets keyword, filter and pages; running loads are overtaken.
    void reset();
    // Final: no answer changes the loader afterwards and it notifies no more.
    void dispose();

    // The script-copy page's items, then the personal-library page's.
    QList<MentionCandidate> currentCandidates() const;
    // The current candidate with that reference key, or none.
    std::optional<MentionCandidate> candidateByRefKey(const QString& refKey) const;

    int requestCounter() const { return m_requestCounter; }
    bool isLoaded() const { return m_loaded; }
    bool isDisposed() const { return m_disposed; }
    // A first-page load is running.
    bool isLoading() const { return m_inFlight.has_value(); }
    const QString& keyword() const { return m_keyword; }
    const std::optional<MentionCandidateFilter>& filter() const { return m_filter; }
    const MentionCandidatePage& scriptCopyPage() const { return m_scriptCopyPage; }
    const MentionCandidatePage& personalLibraryPage() const { return m_personalLibraryPage; }
    const MentionCandidatePage& pageOf(StoryboardPromptAssetCandidateSource source) const;
    bool isLoadingMore(StoryboardPromptAssetCandidateSource source) const { return m_loadingMore.count(source) > 0; }

signals:
    void changed();

private:
    struct InFlight {
        quint64 id = 0;
        QString keyword;
        SharedFuture<QList<MentionCandidate>> future;
    };
    static QCoro::Task<> runLoad(QPointer<MentionCandidateLoader> self, MentionCandidateFetch fetch, quint64 loadId,
                                 int counter, QString keyword, MentionCandidateRequest request,
                                 SharedPromise<QList<MentionCandidate>> promise);
    static QCoro::Task<> runLoadMore(QPointer<MentionCandidateLoader> self,
                                     StoryboardPromptAssetCandidateSource source);
    void notify();
    // Clears the in-flight load when it is still `loadId`'s; answers whether it did.
    bool clearInFlight(quint64 loadId);

    MentionCandidateFetch m_fetch;
    int m_requestCounter = 0;
    bool m_loaded = false;
    bool m_disposed = false;
    QString m_keyword;
    std::optional<MentionCandidateFilter> m_filter;
    std::optional<InFlight> m_inFlight;
    quint64 m_nextLoadId = 1;
    MentionCandidatePage m_scriptCopyPage;
    MentionCandidatePage m_personalLibraryPage;
    // Each source loading more, with the id of its running load.
    std::map<StoryboardPromptAssetCandidateSource, quint64> m_loadingMore;
};

} // namespace mz
