#include "WorkbenchUnsavedTexts.h"

#include "core/storage/StorageKeys.h"

#include <nlohmann/json.hpp>

namespace mz {

namespace {

const char* const titleKey = "projectTitle";
const char* const ideaKey = "ideaText";
const char* const scriptKey = "scriptText";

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
        !readText(*object, scriptKey, texts.scriptText))
        return std::nullopt;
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
    return m_store->writeJson(storageKeys::workbenchUnsavedTexts(userId, texts.projectId), std::move(object));
}

KeyValueWrite WorkbenchUnsavedTextStore::clear(const QString& userId, qint64 projectId) {
    return m_store->remove(storageKeys::workbenchUnsavedTexts(userId, projectId));
}

} // namespace mz
