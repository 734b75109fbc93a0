#include "StandinStore.h"

namespace mz {

StandinStore::StandinStore() {
    seed();
}

nlohmann::ordered_json& StandinStore::table(const std::string& name) {
    auto [it, inserted] = m_tables.try_emplace(name, nlohmann::ordered_json::array());
    return it->second;
}

void StandinStore::reset() {
    m_tables.clear();
    m_nextId = 1;
    seed();
}

void StandinStore::seed() {
    // Demo data of the API areas (banners, inspirations, model options, voices, packages) is added here as the
    // areas arrive.
}

} // namespace mz
