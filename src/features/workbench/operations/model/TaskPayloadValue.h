#pragma once

#include "features/workbench/core/model/ProjectRecords.h"

#include <QString>
#include <QVariant>

#include <initializer_list>
#include <memory>
#include <optional>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

namespace mz {

// A submission parameter of an AI task. Containers are shared objects: copies of a value refer to one container, so
// a step can use one sub-map in two places (or, by mistake, inside itself), and keys may be of any kind until the
// payload is frozen. A frozen value (freezeTaskPayload) is a fresh copy whose containers refuse every change and
// compare by content; unfrozen containers compare by identity.
class TaskPayloadValue {
public:
    enum class Kind { null, boolean, integer, real, text, episodeLimit, map, list, set, other };
    using Entry = std::pair<TaskPayloadValue, TaskPayloadValue>;

    TaskPayloadValue() = default;
    TaskPayloadValue(std::nullptr_t) {}
    TaskPayloadValue(bool value) : m_value(value) {}
    TaskPayloadValue(int value) : m_value(qint64(value)) {}
    TaskPayloadValue(qint64 value) : m_value(value) {}
    TaskPayloadValue(double value) : m_value(value) {}
    TaskPayloadValue(const char* value) : m_value(QString::fromUtf8(value)) {}
    TaskPayloadValue(QString value) : m_value(std::move(value)) {}
    TaskPayloadValue(WorkbenchEpisodeLimit value) : m_value(value) {}

    // New, changeable containers.
    static TaskPayloadValue map(std::initializer_list<Entry> entries = {});
    static TaskPayloadValue list(std::initializer_list<TaskPayloadValue> elements = {});
    static TaskPayloadValue set(std::initializer_list<TaskPayloadValue> elements = {});
    // A value of a kind no payload carries (a date, an object); freezing refuses it.
    static TaskPayloadValue other(QVariant value);

    Kind kind() const;
    bool isNull() const { return kind() == Kind::null; }
    bool isContainer() const;
    // Leaves always; containers once frozen.
    bool isFrozen() const;

    bool toBool() const;
    qint64 toInteger() const;
    double toReal() const;
    QString toText() const;
    WorkbenchEpisodeLimit toEpisodeLimit() const;
    const QVariant& toOther() const;
    // The map's entries in insertion order.
    const std::vector<Entry>& entries() const;
    // The list's or set's elements in order.
    const std::vector<TaskPayloadValue>& elements() const;
    // The map's value under a text key, none when absent.
    std::optional<TaskPayloadValue> value(const QString& key) const;

    // A map: replaces the value of an equal key in place, else appends. UnsupportedError on a frozen map.
    void insert(TaskPayloadValue key, TaskPayloadValue value);
    // A list: appends; a set: adds unless an equal element is there. UnsupportedError on a frozen one.
    void append(TaskPayloadValue value);

    // The value's type as errors name it: "Null", "bool", "int", "double", "String", "WorkbenchEpisodeLimit", "Map",
    // "List", "Set", or the foreign value's own type name.
    QString typeName() const;

    bool operator==(const TaskPayloadValue& other) const;
    QString toString() const;

private:
    friend TaskPayloadValue freezeTaskPayload(const TaskPayloadValue& value);
    struct Container {
        Kind kind = Kind::map;
        bool frozen = false;
        std::vector<Entry> entries;
        std::vector<TaskPayloadValue> elements;
    };
    struct Other {
        QVariant value;
        bool operator==(const Other&) const = default;
    };
    explicit TaskPayloadValue(std::shared_ptr<Container> container) : m_value(std::move(container)) {}
    Container& changeable(Kind expected);
    static TaskPayloadValue freeze(const TaskPayloadValue& value, std::unordered_set<const void*>& open);
    const Container& container(Kind expected) const;

    std::variant<std::monostate, bool, qint64, double, QString, WorkbenchEpisodeLimit, std::shared_ptr<Container>,
                 Other>
        m_value;
};

// The frozen copy of a payload: containers copied in their order with every value frozen, map keys texts only.
// ArgumentError "Task payload must not contain identity cycles." for a container inside itself (one shared by two
// branches is copied twice and accepted); ArgumentError "payload" "Nested map keys must be String." with the key's
// type; ArgumentError "payload" "Unsupported payload leaf type." with the value's type.
TaskPayloadValue freezeTaskPayload(const TaskPayloadValue& value);

} // namespace mz
