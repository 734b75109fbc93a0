#pragma once

#include "features/account/api/AuthSessionView.h"
#include "features/account/api/MyDramasController.h"

#include <QPointer>

#include <memory>
#include <optional>

namespace mz {

class DramasRepo;

// The user's projects, 20 a page, for the whole run: one list that the my-dramas page, the personal centre and the
// shell drive together. Only the newest request of the held identity lands; a change of identity resets it to
// idle (and reloads with the held filters when a load was ever asked for). One expired query snapshot restarts
// the first page once; a later page that met one is asked again as a new first page.
class MyDramasPagedController final : public MyDramasController {
    Q_OBJECT

public:
    MyDramasPagedController(std::shared_ptr<DramasRepo> repo, std::optional<SessionIdentity> identity,
                            QObject* parent = nullptr);

    LoadState<MyDramaProjects> state() const override { return m_state; }
    bool hasMoreFlag() const override { return m_hasMore; }
    std::optional<QString> nextCursor() const override { return m_nextCursor; }
    bool isLoadingMore() const override { return m_loadingMore; }
    std::optional<QString> heldKeyword() const override { return m_keyword; }
    std::optional<QString> heldStatus() const override { return m_status; }
    bool wasStarted() const override { return m_started; }

    QCoro::Task<> refresh() override;
    QCoro::Task<> reload(std::optional<QString> keyword, std::optional<QString> status) override;
    QCoro::Task<> loadMore() override;
    void removeProject(qint64 projectId) override;

    void identityChanged(const std::optional<SessionIdentity>& identity);
    void dispose();

private:
    // `forNextPage`: a new first page asked in place of a later page whose snapshot expired.
    static QCoro::Task<> load(QPointer<MyDramasPagedController> self, std::optional<QString> keyword,
                              std::optional<QString> status, bool afterSnapshotExpiry, bool forNextPage);
    static QCoro::Task<> loadNext(QPointer<MyDramasPagedController> self);
    bool isCurrent(quint64 generation, const std::optional<SessionIdentity>& identity) const;
    void resetPaging();
    void publish(LoadState<MyDramaProjects> state);

    std::shared_ptr<DramasRepo> m_repo;
    LoadState<MyDramaProjects> m_state;
    bool m_disposed = false;
    quint64 m_generation = 0;
    std::optional<SessionIdentity> m_identity;
    bool m_started = false;
    std::optional<QString> m_status;
    std::optional<QString> m_keyword;
    // The filter the cards held were loaded with: a failed load under another one must not keep them.
    std::optional<QString> m_cardsStatus;
    std::optional<QString> m_cardsKeyword;
    std::optional<QString> m_querySnapshotId;
    std::optional<QString> m_nextCursor;
    bool m_hasMore = false;
    bool m_loadingMore = false;
    bool m_snapshotRestarted = false;
    // The error shown keeps cards whose retry needs a new first page: the first page failed, or a later one failed
    // on an expired snapshot.
    bool m_firstPageAgain = false;
};

// The root scope's override of myDramasControllerProvider: this controller, following the signed-in identity.
Override myDramasControllerOverride();

} // namespace mz
