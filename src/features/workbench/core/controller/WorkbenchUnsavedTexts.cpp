/*
 * Keeps a project's unsaved texts as one JSON object under a storage key made from the user and
 * the project id, and builds them back from it. Writing puts a field just for a text that is
 * present, so a field missing from the entry means that text is not unsaved. Reading takes a text
 * and its base as a pair, drops what it cannot read and keeps the rest. Nothing here compares a
 * base with the service: the base is handed back beside its text for that check. An entry with no
 * text and no draft is treated as no entry, on both ways.
 */
#include "WorkbenchUnsavedTexts.h"

#include "core/storage/StorageKeys.h"
#include "features/workbench/core/model/StoryboardShotDraftJson.h"

#include <nlohmann/json.hpp>

namespace mz {

namespace {

// These names are the stored format: after a rename, entries already on disk would read as if the
// field were absent.
const char* const titleKey = "projectTitle";
const char* const titleBaseKey = "projectTitleBase";
const char* const ideaKey = "ideaText";
const char* const ideaBaseKey = "ideaTextBase";
const char* const scriptKey = "scriptText";
const char* const scriptBaseKey = "scriptTextBase";
const char* const ideaReferencesKey = "ideaReferences";
const char* const storyboardDraftsKey = "storyboardDrafts";

// Mentions hold texts and whole numbers (ids); other values are not ours and are left out.
Json referencesJson(const QList<QVariantMap>& references) {
    // Starting from an array makes an empty list come out as [], which reads back as an empty list
    // and not as none.
    Json out = Json::array();
    for (const QVariantMap& reference : references) {
        Json object = Json::object();
        for (auto it = reference.begin(); it != reference.end(); ++it) {
            const QVariant& value = it.value();
            const std::string key = it.key().toStdString();
            // The stored type decides, not what QVariant could convert to: the text "12" stays a
            // string. The three integer types widen to one 64-bit number, so an Int 7 comes back
            // as a qint64 7. A value of another type, such as a double, loses its key while the
            // rest of the mention is kept.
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

// Absent or unreadable is none; entries that are not objects are left out.
std::optional<QList<QVariantMap>> readReferences(const Json& object) {
    auto it = object.find(ideaReferencesKey);
    if (it == object.end() || !it->is_array())
        return std::nullopt;
    QList<QVariantMap> references;
    for (const Json& entry : *it) {
        if (!entry.is_object())
            continue;
        // The map is appended even if none of its values could be used, so an object entry keeps
        // its place in the list. Whole numbers pass, a floating 3.0 does not.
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
    return references;
}

// A string, else none (absent, null or of another type).
std::optional<QString> workbenchUnsavedTextsReadText(const Json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end() || !it->is_string())
        return std::nullopt;
    return QString::fromStdString(it->get<std::string>());
}

// A text and its base are read together: a text whose base is present but unreadable cannot be checked against
// the service and is left out. An entry of an older build has no base at all: its text reads with none.
void readPair(const Json& object, const char* key, const char* baseKey, std::optional<QString>& text,
              std::optional<QString>& base) {
    text = workbenchUnsavedTextsReadText(object, key);
    const auto baseIt = object.find(baseKey);
    // Tells a missing or null base from one of the wrong type. {"ideaText": "a"} gives "a" with no
    // base, while {"ideaText": "a", "ideaTextBase": 5} gives neither. A base without a text is
    // dropped too, so a base is not returned alone.
    const bool baseGiven = baseIt != object.end() && !baseIt->is_null();
    base = workbenchUnsavedTextsReadText(object, baseKey);
    if (!text || (baseGiven && !base)) {
        text.reset();
        base.reset();
    }
}

// Counts UTF-16 units. An emptied text gives "0" and an absent one "null", which are different
// states: emptying a title is an edit.
QString lengthOf(const std::optional<QString>& text) {
    return text ? QString::number(text->size()) : QStringLiteral("null");
}

} // namespace

QString WorkbenchUnsavedTexts::toString() const {
    // Each arg call fills the lowest markers still left, so the order of the calls must follow %1
    // to %5.
    return QStringLiteral("WorkbenchUnsavedTexts(projectId: %1, projectTitle: %2 chars, ideaText: %3 chars, "
                          "scriptText: %4 chars, storyboardDrafts: %5)")
        .arg(projectId)
        .arg(lengthOf(projectTitle), lengthOf(ideaText), lengthOf(scriptText))
        .arg(storyboardDrafts.size());
}

WorkbenchUnsavedTextStore::WorkbenchUnsavedTextStore(std::shared_ptr<KeyValueStore> store)
    : m_store(std::move(store)) {}

std::optional<WorkbenchUnsavedTexts> WorkbenchUnsavedTextStore::read(const QString& userId, qint64 projectId) const {
    const std::optional<Json> object = m_store->readJsonMap(storageKeys::workbenchUnsavedTexts(userId, projectId));
    // The lookups below need an object; any other JSON value counts as nothing stored.
    if (!object || !object->is_object())
        return std::nullopt;
    WorkbenchUnsavedTexts texts;
    texts.projectId = projectId;
    readPair(*object, titleKey, titleBaseKey, texts.projectTitle, texts.projectTitleBase);
    readPair(*object, ideaKey, ideaBaseKey, texts.ideaText, texts.ideaBase);
    readPair(*object, scriptKey, scriptBaseKey, texts.scriptText, texts.scriptBase);
    // Stored references are ignored when the idea was dropped, since they belong to that text.
    if (texts.ideaText)
        texts.ideaReferences = readReferences(*object);
    // One unreadable draft is skipped without losing the other shots' drafts.
    if (const auto drafts = object->find(storyboardDraftsKey); drafts != object->end() && drafts->is_object())
        for (auto it = drafts->begin(); it != drafts->end(); ++it)
            if (const std::optional<StoryboardShotDraft> draft = readStoryboardShotDraftJson(it.value()))
                texts.storyboardDrafts.insert(QString::fromStdString(it.key()), *draft);
    // An entry whose parts were all left out reads like a missing one. It stays in the store until
    // the next write or clear.
    if (texts.isEmpty())
        return std::nullopt;
    return texts;
}

KeyValueWrite WorkbenchUnsavedTextStore::write(const QString& userId, const WorkbenchUnsavedTexts& texts) {
    // Emptiness looks at texts and drafts alone, so a struct that holds just a base or references
    // also removes the entry.
    if (texts.isEmpty())
        return clear(userId, texts.projectId);
    Json object = Json::object();
    const auto put = [&object](const char* key, const char* baseKey, const std::optional<QString>& text,
                               const std::optional<QString>& base) {
        // Absence is tested, not emptiness: an emptied text is stored as "" with its base, so the
        // deletion itself survives a restart.
        if (!text)
            return;
        object[key] = text->toStdString();
        if (base)
            object[baseKey] = base->toStdString();
    };
    put(titleKey, titleBaseKey, texts.projectTitle, texts.projectTitleBase);
    put(ideaKey, ideaBaseKey, texts.ideaText, texts.ideaBase);
    put(scriptKey, scriptBaseKey, texts.scriptText, texts.scriptBase);
    // An empty list is still written; it is skipped when there are no references at all or no idea
    // beside them.
    if (texts.ideaText && texts.ideaReferences)
        object[ideaReferencesKey] = referencesJson(*texts.ideaReferences);
    if (!texts.storyboardDrafts.isEmpty()) {
        Json drafts = Json::object();
        for (auto it = texts.storyboardDrafts.cbegin(); it != texts.storyboardDrafts.cend(); ++it)
            drafts[it.key().toStdString()] = storyboardShotDraftJson(it.value());
        object[storyboardDraftsKey] = std::move(drafts);
    }
    // The object was built from nothing, so a text that has since been saved leaves the entry with
    // this write.
    return m_store->writeJson(storageKeys::workbenchUnsavedTexts(userId, texts.projectId), std::move(object));
}

KeyValueWrite WorkbenchUnsavedTextStore::clear(const QString& userId, qint64 projectId) {
    return m_store->remove(storageKeys::workbenchUnsavedTexts(userId, projectId));
}

} // namespace mz
