#pragma once

// Records read anew (a copy read again after a write) mostly equal the ones held. Each equal one is taken from the
// held list instead of being made again: its texts stay shared, so the comparisons the list models make after it
// stop at the first pointer, and nothing is allocated for it or freed with the state before.
#include "features/workbench/core/model/ScriptStepRecords.h"

#include <QHash>
#include <QList>
#include <QStringView>

namespace mz {

// Whether `text` is QString::number(number), read from its last digit with nothing allocated.
inline bool isDecimalText(QStringView text, qint64 number) {
    const qsizetype first = number < 0 ? 1 : 0;
    if (number < 0 && (text.isEmpty() || text.front() != u'-'))
        return false;
    quint64 rest = number < 0 ? 0 - quint64(number) : quint64(number);
    qsizetype at = text.size();
    do {
        if (at <= first || text[--at] != QChar(char16_t(u'0' + rest % 10)))
            return false;
        rest /= 10;
    } while (rest);
    return at == first;
}

enum class HeldRecord {
    differs,
    // The held record, with what the read stamps on every record (its version) set anew by `restamp`.
    restamped,
    same,
};

// One record per source: the held one of the source's key (the one at the same place first, as a re-read keeps the
// order; `keyed(held, source)` says whether a held record has the source's key, `heldKey` gives it for looking the
// others up) when `reads(held, source)` says it reads as the source, else `make(source)`. When every record is the
// held one, unchanged and in its place, `held` itself.
template <class T, class S, class Keyed, class HeldKey, class SourceKey, class Reads, class Restamp, class Make>
QList<T> recordsSharing(const QList<S>& sources, const QList<T>& held, Keyed keyed, HeldKey heldKey,
                        SourceKey sourceKey, Reads reads, Restamp restamp, Make make) {
    QList<T> records;
    records.reserve(sources.size());
    using Key = std::decay_t<decltype(sourceKey(sources.constFirst()))>;
    QHash<Key, qsizetype> index;
    const auto heldOf = [&](qsizetype at, const S& source) -> const T* {
        if (at < held.size() && keyed(held.at(at), source))
            return &held.at(at);
        if (held.isEmpty())
            return nullptr;
        if (index.isEmpty()) {
            index.reserve(held.size());
            for (qsizetype i = held.size() - 1; i >= 0; --i)
                index.insert(heldKey(held.at(i)), i);
        }
        const auto found = index.constFind(sourceKey(source));
        return found == index.constEnd() ? nullptr : &held.at(*found);
    };
    bool allHeld = sources.size() == held.size();
    for (qsizetype i = 0; i < sources.size(); ++i) {
        const S& source = sources.at(i);
        const T* before = heldOf(i, source);
        const HeldRecord match = before ? reads(*before, source) : HeldRecord::differs;
        allHeld = allHeld && match == HeldRecord::same && before == &held.at(i);
        if (match == HeldRecord::differs) {
            records.append(make(source));
        } else {
            records.append(*before);
            if (match == HeldRecord::restamped)
                restamp(records.last(), source);
        }
    }
    return allHeld ? held : records;
}

// The episodes read anew, each shot equal to a held one (by its id) taken from it.
QList<WorkbenchV2ScriptEpisode> shareUnchangedEpisodes(const QList<WorkbenchV2ScriptEpisode>& fresh,
                                                       const QList<WorkbenchV2ScriptEpisode>& held);

} // namespace mz
