#pragma once

#include <nlohmann/json.hpp>

#include <QString>

#include <map>
#include <string>

namespace mz {

// The stand-in's in-memory data: named tables of JSON records and one id sequence. Route areas keep their
// records here and add their demo data in seed().
class StandinStore {
public:
    StandinStore();

    // A table by name (a JSON array, made empty on first use).
    nlohmann::ordered_json& table(const std::string& name);
    // The next id of the whole store: positive and never reused.
    qint64 nextId() { return m_nextId++; }

    // Puts back the demo data.
    void reset();

    // The whole store as one JSON value ({"nextId": n, "tables": {name: [records]}}), and back: restore() takes only
    // a value of that shape (false, and the store unchanged, for anything else).
    nlohmann::ordered_json snapshot() const;
    bool restore(const nlohmann::ordered_json& snapshot);

private:
    void seed();

    std::map<std::string, nlohmann::ordered_json> m_tables;
    qint64 m_nextId = 1;
};

} // namespace mz
