/*
 * Builds, reads, changes and freezes the tree of values that makes up a task payload. The
 * factories allocate a shared container, and later changes pass through one gate that checks its
 * kind and its frozen flag, so a change made through one copy shows in all copies of that value.
 * Freezing walks the tree depth first, copies each container and rejects cycles, non-text map keys
 * and foreign leaves. Equality and printing look inside frozen containers only, because those
 * cannot contain themselves.
 */
#include "TaskPayloadValue.h"

#include "core/result/Exceptions.h"

#include <QStringList>

#include <unordered_set>

namespace mz {

// Entries go through insert, so a repeated key keeps its first place and takes the last value:
// a=1, b=2, a=3 gives a=3, b=2.
TaskPayloadValue TaskPayloadValue::map(std::initializer_list<Entry> entries) {
    TaskPayloadValue value(std::make_shared<Container>());
    for (const Entry& entry : entries)
        value.insert(entry.first, entry.second);
    return value;
}

// Filled directly, since a list keeps repeated elements.
TaskPayloadValue TaskPayloadValue::list(std::initializer_list<TaskPayloadValue> elements) {
    auto container = std::make_shared<Container>();
    container->kind = Kind::list;
    container->elements.assign(elements.begin(), elements.end());
    return TaskPayloadValue(std::move(container));
}

// Elements go through append, which drops repeats: 1, 2, 1 gives 1, 2. Two separate unfrozen maps
// with the same content both stay, as they are compared by identity.
TaskPayloadValue TaskPayloadValue::set(std::initializer_list<TaskPayloadValue> elements) {
    auto container = std::make_shared<Container>();
    container->kind = Kind::set;
    TaskPayloadValue value(std::move(container));
    for (const TaskPayloadValue& element : elements)
        value.append(element);
    return value;
}

TaskPayloadValue TaskPayloadValue::other(QVariant value) {
    TaskPayloadValue result;
    result.m_value = Other{std::move(value)};
    return result;
}

// The numbers are positions in the declaration of m_value, so reordering or inserting an
// alternative there means renumbering these cases. Position 6 stands for map, list and set alike;
// the container itself tells which.
TaskPayloadValue::Kind TaskPayloadValue::kind() const {
    switch (m_value.index()) {
    case 0:
        return Kind::null;
    case 1:
        return Kind::boolean;
    case 2:
        return Kind::integer;
    case 3:
        return Kind::real;
    case 4:
        return Kind::text;
    case 5:
        return Kind::episodeLimit;
    case 6:
        return std::get<std::shared_ptr<Container>>(m_value)->kind;
    default:
        return Kind::other;
    }
}

bool TaskPayloadValue::isContainer() const {
    return std::holds_alternative<std::shared_ptr<Container>>(m_value);
}

// A foreign value answers false although it is a leaf, in line with freeze, which refuses it.
bool TaskPayloadValue::isFrozen() const {
    if (const auto* container = std::get_if<std::shared_ptr<Container>>(&m_value))
        return (*container)->frozen;
    return kind() != Kind::other;
}

// No conversion takes place: the integer 1 or the text "true" gives false, just as null does.
bool TaskPayloadValue::toBool() const {
    const auto* value = std::get_if<bool>(&m_value);
    return value && *value;
}

qint64 TaskPayloadValue::toInteger() const {
    if (const auto* value = std::get_if<qint64>(&m_value))
        return *value;
    return 0;
}

// The one reader that converts: an integer 3 reads as 3.0. Integers beyond 2^53 may be rounded.
// Other kinds give 0.
double TaskPayloadValue::toReal() const {
    if (const auto* value = std::get_if<double>(&m_value))
        return *value;
    if (const auto* value = std::get_if<qint64>(&m_value))
        return double(*value);
    return 0;
}

QString TaskPayloadValue::toText() const {
    if (const auto* value = std::get_if<QString>(&m_value))
        return *value;
    return {};
}

WorkbenchEpisodeLimit TaskPayloadValue::toEpisodeLimit() const {
    if (const auto* value = std::get_if<WorkbenchEpisodeLimit>(&m_value))
        return *value;
    return {};
}

// Returns a reference, so a value of another kind needs an object that outlives the call; the
// static empty variant serves all of them.
const QVariant& TaskPayloadValue::toOther() const {
    static const QVariant none;
    if (const auto* value = std::get_if<Other>(&m_value))
        return value->value;
    return none;
}

// A wrong kind raises StateError naming the kind actually held; asking a list for its entries
// reports "List".
const TaskPayloadValue::Container& TaskPayloadValue::container(Kind expected) const {
    const auto* container = std::get_if<std::shared_ptr<Container>>(&m_value);
    if (!container || (*container)->kind != expected)
        throw StateError(QStringLiteral("Task payload value is a %1").arg(typeName()));
    return **container;
}

// The kind is checked before the frozen flag, so a wrong kind gives StateError even on a frozen
// container. The cast only removes the const added by container(); the containers themselves are
// created non-const.
TaskPayloadValue::Container& TaskPayloadValue::changeable(Kind expected) {
    Container& target = const_cast<Container&>(container(expected));
    if (target.frozen)
        throw UnsupportedError(QStringLiteral("Cannot modify an unmodifiable %1").arg(typeName()));
    return target;
}

const std::vector<TaskPayloadValue::Entry>& TaskPayloadValue::entries() const {
    return container(Kind::map).entries;
}

// Sets are answered first; what remains goes through the list check, which supplies the error for
// maps and leaves. The reference points into the shared container, so a later append through any
// copy can invalidate it.
const std::vector<TaskPayloadValue>& TaskPayloadValue::elements() const {
    const auto* container = std::get_if<std::shared_ptr<Container>>(&m_value);
    if (container && (*container)->kind == Kind::set)
        return (*container)->elements;
    return this->container(Kind::list).elements;
}

// Keys that are not text are skipped. A key stored with a null value returns a filled optional
// holding null, which differs from nullopt for an absent key. A value that is not a map raises
// StateError.
std::optional<TaskPayloadValue> TaskPayloadValue::value(const QString& key) const {
    for (const Entry& entry : entries()) {
        if (entry.first.kind() == Kind::text && entry.first.toText() == key)
            return entry.second;
    }
    return std::nullopt;
}

// Keys are compared with operator==, which also compares kinds, so integer 1 and real 1.0 are two
// keys. The linear scan keeps insertion order without a separate index.
void TaskPayloadValue::insert(TaskPayloadValue key, TaskPayloadValue value) {
    Container& target = changeable(Kind::map);
    for (Entry& entry : target.entries) {
        if (entry.first == key) {
            entry.second = std::move(value);
            return;
        }
    }
    target.entries.emplace_back(std::move(key), std::move(value));
}

void TaskPayloadValue::append(TaskPayloadValue value) {
    const auto* held = std::get_if<std::shared_ptr<Container>>(&m_value);
    if (held && (*held)->kind == Kind::set) {
        // The frozen check comes before the search for an equal element, so a frozen set refuses
        // even an element it already holds.
        Container& target = changeable(Kind::set);
        for (const TaskPayloadValue& element : target.elements) {
            if (element == value)
                return;
        }
        target.elements.push_back(std::move(value));
        return;
    }
    // Reached by lists and by every kind that cannot be appended to; the latter get StateError
    // here.
    changeable(Kind::list).elements.push_back(std::move(value));
}

QString TaskPayloadValue::typeName() const {
    switch (kind()) {
    case Kind::null:
        return QStringLiteral("Null");
    case Kind::boolean:
        return QStringLiteral("bool");
    case Kind::integer:
        return QStringLiteral("int");
    case Kind::real:
        return QStringLiteral("double");
    case Kind::text:
        return QStringLiteral("String");
    case Kind::episodeLimit:
        return QStringLiteral("WorkbenchEpisodeLimit");
    case Kind::map:
        return QStringLiteral("Map");
    case Kind::list:
        return QStringLiteral("List");
    case Kind::set:
        return QStringLiteral("Set");
    case Kind::other: {
        // An empty variant may have no type name, so the null pointer is caught before it becomes
        // a string.
        const char* name = toOther().typeName();
        return name ? QString::fromLatin1(name) : QStringLiteral("Object");
    }
    }
    return QStringLiteral("Object");
}

// Leaves are equal when both kind and content match. Frozen maps and lists compare in stored
// order, so a=1, b=2 differs from b=2, a=1, while sets ignore order: 1, 2 equals 2, 1.
bool TaskPayloadValue::operator==(const TaskPayloadValue& other) const {
    const auto* mine = std::get_if<std::shared_ptr<Container>>(&m_value);
    const auto* theirs = std::get_if<std::shared_ptr<Container>>(&other.m_value);
    // With at most one container involved, the variant comparison sees different alternatives or
    // two leaves, so container pointers are never compared here.
    if (!mine || !theirs)
        return m_value == other.m_value;
    if (*mine == *theirs)
        return true;
    // Changeable containers are objects (and may hold themselves): only frozen ones compare by content.
    if (!(*mine)->frozen || !(*theirs)->frozen || (*mine)->kind != (*theirs)->kind)
        return false;
    if ((*mine)->kind == Kind::map)
        return (*mine)->entries == (*theirs)->entries;
    if ((*mine)->kind == Kind::list)
        return (*mine)->elements == (*theirs)->elements;
    if ((*mine)->elements.size() != (*theirs)->elements.size())
        return false;
    for (const TaskPayloadValue& element : (*mine)->elements) {
        bool found = false;
        for (const TaskPayloadValue& candidate : (*theirs)->elements)
            found = found || candidate == element;
        if (!found)
            return false;
    }
    return true;
}

// Unfrozen containers print as an ellipsis, because walking one that holds itself would not end.
// Texts are printed without quotes, and reals with the six significant digits QString::number uses
// by default, so 2.0 prints as 2.
QString TaskPayloadValue::toString() const {
    switch (kind()) {
    case Kind::null:
        return QStringLiteral("null");
    case Kind::boolean:
        return toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case Kind::integer:
        return QString::number(toInteger());
    case Kind::real:
        return QString::number(toReal());
    case Kind::text:
        return toText();
    case Kind::episodeLimit:
        return toEpisodeLimit().toString();
    case Kind::other:
        return QStringLiteral("<%1>").arg(typeName());
    case Kind::map: {
        if (!isFrozen())
            return QStringLiteral("{…}");
        QStringList parts;
        for (const Entry& entry : entries())
            parts << entry.first.toString() + QStringLiteral(": ") + entry.second.toString();
        return QLatin1Char('{') + parts.join(QStringLiteral(", ")) + QLatin1Char('}');
    }
    case Kind::list:
    case Kind::set: {
        const bool list = kind() == Kind::list;
        if (!isFrozen())
            return list ? QStringLiteral("[…]") : QStringLiteral("{…}");
        QStringList parts;
        for (const TaskPayloadValue& element : elements())
            parts << element.toString();
        const QString body = parts.join(QStringLiteral(", "));
        return list ? QLatin1Char('[') + body + QLatin1Char(']') : QLatin1Char('{') + body + QLatin1Char('}');
    }
    }
    return {};
}

namespace {

// Puts a container on the path of the copy; it leaves the path when its copy ends, also by an error.
class PathStep {
public:
    // When the container is already on the path, the throw leaves this object unconstructed and
    // its destructor does not run. The entry therefore stays until the outer step that added it is
    // destroyed.
    PathStep(std::unordered_set<const void*>& open, const void* container) : m_open(open), m_container(container) {
        if (!m_open.insert(container).second)
            throw ArgumentError(QStringLiteral("Task payload must not contain identity cycles."));
    }
    ~PathStep() { m_open.erase(m_container); }
    // A copy would erase the same entry a second time, taking the container off the path while its
    // elements are still being walked.
    PathStep(const PathStep&) = delete;
    PathStep& operator=(const PathStep&) = delete;

private:
    std::unordered_set<const void*>& m_open;
    const void* m_container;
};

} // namespace

// Each call starts with an empty path, so no state carries over between payloads.
TaskPayloadValue freezeTaskPayload(const TaskPayloadValue& value) {
    std::unordered_set<const void*> open;
    return TaskPayloadValue::freeze(value, open);
}

// Leaves are returned as they are; each container, even one already frozen, is copied anew. The
// source is left unchanged, also when an error ends the walk.
TaskPayloadValue TaskPayloadValue::freeze(const TaskPayloadValue& value, std::unordered_set<const void*>& open) {
    const auto* held = std::get_if<std::shared_ptr<Container>>(&value.m_value);
    if (!held) {
        if (value.kind() == Kind::other)
            throw ArgumentError(QStringLiteral("Unsupported payload leaf type."), QStringLiteral("payload"),
                                value.typeName());
        return value;
    }
    const Container& source = **held;
    // Needs a name so that it lives until the function returns, covering the recursive calls
    // below. Only open ancestors are recorded: a map under both "a" and "b" is left before it is
    // met again, so it passes, while a map inside itself is met while still open.
    const PathStep step(open, &source);
    auto copy = std::make_shared<Container>();
    copy->kind = source.kind;
    if (source.kind == Kind::map) {
        copy->entries.reserve(source.entries.size());
        for (const Entry& entry : source.entries) {
            // Checked before the entry's value is walked, so a bad key is reported ahead of any
            // problem beneath it.
            if (entry.first.kind() != Kind::text)
                throw ArgumentError(QStringLiteral("Nested map keys must be String."), QStringLiteral("payload"),
                                    entry.first.typeName());
            copy->entries.emplace_back(entry.first, freeze(entry.second, open));
        }
    } else {
        copy->elements.reserve(source.elements.size());
        for (const TaskPayloadValue& element : source.elements)
            copy->elements.push_back(freeze(element, open));
    }
    // The copy was filled directly rather than through insert or append, and this flag makes both
    // refuse it from now on.
    copy->frozen = true;
    return TaskPayloadValue(std::move(copy));
}

} // namespace mz
