/*
 * Exposes the list of works to QML as a flat model, with display texts worked out on demand in
 * data(). New content arrives whole through setWorks, which picks the smallest change signal that
 * fits, so that loading another page keeps the existing rows in the view.
 */
#include "features/account/profile/ProfileWorksModel.h"

namespace mz {

int ProfileWorksModel::rowCount(const QModelIndex& parent) const {
    // A valid parent means a row of this flat list, and rows have no children.
    return parent.isValid() ? 0 : int(m_works.size());
}

QVariant ProfileWorksModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= m_works.size())
        return {};
    const MyDramaProject& work = m_works.at(index.row());
    switch (role) {
    case projectIdRole:
        return work.projectId;
    case nameRole:
        return work.name;
    case stepNumberRole:
        return work.stepNumber().value_or(0);
    case coverUrlRole:
        return work.coverUrl.value_or(QString());
    case completedRole:
        return work.progress.lifecycleStatus == DramaLifecycleStatus::completed;
    case stepTextRole:
        // Without a step number the text reads "1/4 步", while stepNumberRole gives 0 for the same
        // work.
        return QStringLiteral("%1/4 步").arg(work.stepNumber().value_or(1));
    case updatedTextRole:
        return dramaUpdatedText(work.updatedAt);
    case episodeTextRole:
        return QStringLiteral("%1集").arg(work.episodeCount);
    case positionRole:
        return index.row();
    default:
        return {};
    }
}

QHash<int, QByteArray> ProfileWorksModel::roleNames() const {
    return {{projectIdRole, "projectId"},     {nameRole, "name"},
            {stepNumberRole, "stepNumber"},   {coverUrlRole, "coverUrl"},
            {completedRole, "completed"},     {stepTextRole, "stepText"},
            {updatedTextRole, "updatedText"}, {episodeTextRole, "episodeText"},
            {positionRole, "position"}};
}

void ProfileWorksModel::setWorks(const MyDramaProjects& works) {
    if (works == m_works)
        return;
    const qsizetype shown = m_works.size();
    // With 3 works shown and 5 given whose first 3 are equal, rows 3 to 4 are inserted. A shorter
    // list, or one with an earlier work changed, falls through to the reset.
    if (works.size() > shown && works.mid(0, shown) == m_works) {
        beginInsertRows({}, int(shown), int(works.size() - 1));
        // Must stay between the begin and end calls, as Qt requires the row count to change there.
        m_works = works;
        endInsertRows();
        return;
    }
    beginResetModel();
    m_works = works;
    endResetModel();
}

} // namespace mz
