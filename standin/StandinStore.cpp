/*
 * Holds the records in a map of JSON arrays beside one id counter, which travel together through
 * snapshot() and restore() so that ids handed out after a restore continue the saved sequence.
 */
#include "StandinStore.h"

namespace mz {

StandinStore::StandinStore() {
    seed();
}

// The reference stays valid while other tables are added, but reset() and a successful restore()
// destroy the array behind it.
nlohmann::ordered_json& StandinStore::table(const std::string& name) {
    auto [it, inserted] = m_tables.try_emplace(name, nlohmann::ordered_json::array());
    return it->second;
}

void StandinStore::reset() {
    m_tables.clear();
    m_nextId = 1;
    seed();
}

nlohmann::ordered_json StandinStore::snapshot() const {
    nlohmann::ordered_json tables = nlohmann::ordered_json::object();
    for (const auto& [name, records] : m_tables)
        tables[name] = records;
    return nlohmann::ordered_json{{"nextId", m_nextId}, {"tables", std::move(tables)}};
}

bool StandinStore::restore(const nlohmann::ordered_json& snapshot) {
    if (!snapshot.is_object() || !snapshot.contains("nextId") || !snapshot["nextId"].is_number_integer() ||
        snapshot["nextId"].get<qint64>() < 1 || !snapshot.contains("tables") || !snapshot["tables"].is_object())
        return false;
    // Built aside and moved in only once every table has proved to be an array, so a bad one
    // halfway leaves the store untouched.
    std::map<std::string, nlohmann::ordered_json> tables;
    for (const auto& [name, records] : snapshot["tables"].items()) {
        if (!records.is_array())
            return false;
        tables.emplace(name, records);
    }
    m_tables = std::move(tables);
    m_nextId = snapshot["nextId"].get<qint64>();
    return true;
}

void StandinStore::seed() {
    // Demo data of the API areas (banners, inspirations, model options, voices, packages) is added here as the
    // areas arrive.
}

} // namespace mz
