#pragma once

#include <QtGlobal>

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace mz::json {

// The records a reader made from the objects of its last reply, by key, kept with each object's source text. An
// object read again with the same text gives the record made then, its texts shared: a copy of a thousand assets
// read again after one edit makes only the record that changed. Keys are the reader's own (an id); the text decides.
// One per reader and thread; it holds the records of the reads since the last `sweep`.
template <class Record> class ReusedRecords {
public:
    // The record of the object `source` under `key`: the one kept when its text is the same and `usable` accepts it
    // (the reader's context may differ), else the one `read` makes, then kept. An empty source is always read.
    template <class Usable, class Read> Record of(qint64 key, std::string_view source, Usable&& usable, Read&& read) {
        if (source.empty())
            return read();
        Entry& entry = m_entries[key];
        entry.generation = m_generation;
        if (entry.kept && entry.source == source && usable(entry.record))
            return entry.record;
        entry.kept = false;
        Record record = read();
        entry.source.assign(source);
        entry.record = record;
        entry.kept = true;
        return record;
    }

    // Forgets what the reads since the last sweep did not ask for, so only the newest reply's records stay.
    void sweep() {
        for (auto it = m_entries.begin(); it != m_entries.end();)
            it = it->second.generation == m_generation ? std::next(it) : m_entries.erase(it);
        ++m_generation;
    }

private:
    struct Entry {
        std::string source;
        Record record;
        std::uint64_t generation = 0;
        bool kept = false;
    };
    std::unordered_map<qint64, Entry> m_entries;
    std::uint64_t m_generation = 0;
};

} // namespace mz::json
