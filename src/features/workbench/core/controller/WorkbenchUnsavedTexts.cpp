#include "WorkbenchUnsavedTexts.h"

#include "core/storage/StorageKeys.h"

#include <nlohmann/json.hpp>

namespace mz {

namespace {

const char* const titleKey = "projectTitle";
const char* const ideaKey = "ideaText";
const char* const scriptKey = "scriptText";
const char* const ideaReferencesKey = "ideaReferences";

// Mentions hold texts and whole numbers (ids); other values are not ours and are left out.
Json referencesJson(const QList<QVariantMap>& references) {
    Json out = Json::array();
    for (const QVariantMap& reference : references) {
        Json object = Json::object();
        for (auto it = reference.begin(); it != reference.end(); ++it) {
            const QVariant& value = it.value();
            const std::string key = it.key().toStdString();
            if (value.typeId() == QMetaType::QString)
                object[key] = value.toString().toStdString();
            else if (value.typeId() == QMetaType::Int || value.typeId() == QMetaType::LongLong ||
                     value.typeId() == QMetaType::UInt)
                object[key] = value.toLongLong();
            else if (value.typeId() == QMetaType::Bool)
                object[key] = value.toBool();
        }
        out.push_back(std::move(object));
    }
    return out;
}

// Absent stays absent; a present list must hold objects, else the entry is not ours.
bool readReferences(const Json& object, std::optional<QList<QVariantMap>>& field) {
    auto it = object.find(ideaReferencesKey);
    if (it == object.end() || it->is_null())
        return true;
    if (!it->is_array())
        return false;
    QList<QVariantMap> references;
    for (const Json& entry : *it) {
        if (!entry.is_object())
            return false;
        QVariantMap map;
        for (auto value = entry.begin(); value != entry.end(); ++value) {
            const QString key = QString::fromStdString(value.key());
            if (value->is_string())
                map.insert(key, QString::fromStdString(value->get<std::string>()));
            else if (value->is_number_integer())
                map.insert(key, value->get<qint64>());
            else if (value->is_boolean())
                map.insert(key, value->get<bool>());
        }
        references.append(map);
    }
    field = references;
    return true;
}

// Absent stays absent; a present field must be a string, else the entry is not ours.
bool readText(const Json& object, const char* key, std::optional<QString>& field) {
    auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return true;
    if (!it->is_string())
        return false;
    field = QString::fromStdString(it->get<std::string>());
    return true;
}

QString lengthOf(const std::optional<QString>& text) {
    return text ? QString::number(text->size()) : QStringLiteral("null");
}

} // namespace

QString WorkbenchUnsavedTexts::toString() const {
    return QStringLiteral("WorkbenchUnsavedTexts(projectId: %1, projectTitle: %2 chars, ideaText: %3 chars, "
                          "scriptText: %4 chars)")
        .arg(projectId)
        .arg(lengthOf(projectTitle), lengthOf(ideaText), lengthOf(scriptText));
}

WorkbenchUnsavedTextStore::WorkbenchUnsavedTextStore(std::shared_ptr<KeyValueStore> store)
    : m_store(std::move(store)) {}

std::optional<WorkbenchUnsavedTexts> WorkbenchUnsavedTextStore::read(const QString& userId, qint64 projectId) const {
    const std::optional<Json> object = m_store->readJsonMap(storageKeys::workbenchUnsavedTexts(userId, projectId));
    if (!object || !object->is_object())
        return std::nullopt;
    WorkbenchUnsavedTexts texts;
    texts.projectId = projectId;
    if (!readText(*object, titleKey, texts.projectTitle) || !readText(*object, ideaKey, texts.ideaText) ||
        !readText(*object, scriptKey, texts.scriptText) || !readReferences(*object, texts.ideaReferences))
        return std::nullopt;
    if (!texts.ideaText)
        texts.ideaReferences.reset();
    if (texts.isEmpty())
        return std::nullopt;
    return texts;
}

KeyValueWrite WorkbenchUnsavedTextStore::write(const QString& userId, const WorkbenchUnsavedTexts& texts) {
    if (texts.isEmpty())
        return clear(userId, texts.projectId);
    Json object = Json::object();
    if (texts.projectTitle)
        object[titleKey] = texts.projectTitle->toStdString();
    if (texts.ideaText)
        object[ideaKey] = texts.ideaText->toStdString();
    if (texts.scriptText)
        object[scriptKey] = texts.scriptText->toStdString();
    if (texts.ideaText && texts.ideaReferences)
        object[ideaReferencesKey] = referencesJson(*texts.ideaReferences);
    return m_store->writeJson(storageKeys::workbenchUnsavedTexts(userId, texts.projectId), std::move(object));
}

KeyValueWrite WorkbenchUnsavedTextStore::clear(const QString& userId, qint64 projectId) {
    return m_store->remove(storageKeys::workbenchUnsavedTexts(userId, projectId));
}

} // namespace mz
