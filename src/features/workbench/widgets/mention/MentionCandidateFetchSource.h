#pragma once

#include "features/workbench/widgets/mention/MentionCandidateLoader.h"
#include "features/workbench/widgets/mention/MentionFieldCandidateFetch.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>

namespace mz {

class Scope;

// Hands each mention field the fetch function of its candidate source. The page makes one over its scope; tests
// make one over a fake fetch.
class MentionCandidateFetchSource : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the workbench page")

public:
    using Factory = std::function<MentionCandidateFetch(const MentionCandidateSourceConfig& source,
                                                        std::shared_ptr<MentionFieldSearchSlot> slot)>;

    explicit MentionCandidateFetchSource(Factory factory, QObject* parent = nullptr);
    // The fetch of mentionFieldCandidateFetch over `scope`, which must outlive every field that uses it.
    static MentionCandidateFetchSource* overScope(Scope& scope, QObject* parent = nullptr);

    MentionCandidateFetch fetchFor(const MentionCandidateSourceConfig& source,
                                   std::shared_ptr<MentionFieldSearchSlot> slot) const;

private:
    Factory m_factory;
};

} // namespace mz
