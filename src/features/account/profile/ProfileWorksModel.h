#pragma once

#include "features/account/api/MyDramasController.h"

#include <QAbstractListModel>
#include <QtQml/qqmlregistration.h>

namespace mz {

// The works the profile page shows, changed row by row: a longer list that starts with the shown one appends
// rows; anything else replaces the list.
class ProfileWorksModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by ProfilePageController")

public:
    enum Role {
        projectIdRole = Qt::UserRole + 1,
        nameRole,
        stepNumberRole,
        coverUrlRole,
        completedRole,
        stepTextRole,
        updatedTextRole,
        episodeTextRole,
        positionRole
    };

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    void setWorks(const MyDramaProjects& works);
    const MyDramaProjects& works() const { return m_works; }

private:
    MyDramaProjects m_works;
};

} // namespace mz
