#pragma once

#include "features/account/api/MyDramasController.h"

namespace mz {

// Stands in for the home feature's my-dramas controller until it exists: every load gives an empty list without
// further pages and nothing is requested.
class PlaceholderMyDramasController final : public MyDramasController {
    Q_OBJECT

public:
    LoadState<MyDramaProjects> state() const override { return m_state; }
    bool hasMoreFlag() const override { return false; }
    std::optional<QString> nextCursor() const override { return std::nullopt; }
    bool isLoadingMore() const override { return false; }

    QCoro::Task<> refresh() override;
    QCoro::Task<> reload(std::optional<QString> keyword, std::optional<QString> status) override;
    void removeProject(qint64) override {}
    QCoro::Task<> loadMore() override;

private:
    LoadState<MyDramaProjects> m_state;
};

} // namespace mz
