#pragma once

#include <QString>
#include <QStringList>

namespace mz {

// A random RFC 4122 version 4 UUID in its lowercase 36-character text form, drawn from the system's cryptographically
// secure random generator.
QString generateUuidV4();

// Where fresh ids (idempotency keys, client mutation ids) come from; injected so tests can script them.
class IdSource {
public:
    virtual ~IdSource();
    virtual QString nextId() = 0;
};

// The shipped source: generateUuidV4().
class SecureIdSource final : public IdSource {
public:
    QString nextId() override { return generateUuidV4(); }
};

// A source for tests: answers the given ids in order, then "id-<n>" counting on from the number of ids given.
class ScriptedIdSource final : public IdSource {
public:
    explicit ScriptedIdSource(QStringList ids = {}) : m_ids(std::move(ids)) {}
    QString nextId() override;
    int issued() const { return m_issued; }

private:
    QStringList m_ids;
    int m_issued = 0;
};

} // namespace mz
