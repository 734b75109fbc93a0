/*
 * Gives the quote keys their hashes, log texts and, for script generation, a custom equality, and
 * converts a shot's video draft to and from JSON. The rule throughout is that keys comparing equal
 * must hash equal, so a hash may leave out a field that equality compares but must not add one
 * that equality ignores. Script generation keys compare a source type derived from the idea and
 * the upload, not the idea text. Draft reading is all or nothing: one unreadable field rejects the
 * whole draft.
 */
#include "WorkbenchQuoteKeys.h"

#include "features/workbench/operations/model/CanonicalJson.h"

#include <QHashFunctions>

namespace mz {

namespace {

// An absent value hashes like a present -1. That can only cause a collision, since equality still
// tells the two optionals apart.
size_t hashOptional(const std::optional<qint64>& v, size_t seed) {
    return v ? ::qHash(*v, seed) : ::qHash(qint64(-1), seed);
}

QString optionalText(const std::optional<qint64>& v) {
    return v ? QString::number(*v) : QStringLiteral("null");
}

// ok separates the two meanings of an empty result: null gives nothing with ok true, an unreadable
// value gives nothing with ok false. The number 5 and the text " 5 " both give 5; 0, -3, 5.0 and
// "abc" are unreadable.
std::optional<qint64> positiveOrDecimalText(const Json& v, bool& ok) {
    ok = true;
    if (v.is_null())
        return std::nullopt;
    // is_number_integer() is true for unsigned values as well, so they are excluded here and get
    // their own upper bound check below, before the conversion to qint64.
    if (v.is_number_integer() && !v.is_number_unsigned() && v.get<qint64>() >= 1)
        return v.get<qint64>();
    if (v.is_number_unsigned() && v.get<quint64>() >= 1 && v.get<quint64>() <= quint64(INT64_MAX))
        return qint64(v.get<quint64>());
    if (v.is_string()) {
        bool parsed = false;
        const QString text = QString::fromStdString(v.get<std::string>()).trimmed();
        const qint64 n = text.toLongLong(&parsed);
        if (parsed && n >= 1 && !text.contains(QLatin1Char('.')))
            return n;
    }
    ok = false;
    return std::nullopt;
}

} // namespace

QString scriptSourceType(const QString& ideaText, std::optional<qint64> uploadFileId) {
    // Without an upload the answer is "idea" even when the text is blank.
    if (!uploadFileId)
        return QStringLiteral("idea");
    return ideaText.trimmed().isEmpty() ? QStringLiteral("upload") : QStringLiteral("idea_upload");
}

// Without an upload, ideas "a" and "ab" both have source type "idea" and compare equal. With an
// upload, clearing the idea turns "idea_upload" into "upload", and the keys differ.
bool ScriptGenerationQuoteKey::operator==(const ScriptGenerationQuoteKey& other) const {
    return projectId == other.projectId && contextVersion == other.contextVersion &&
           inputVersion == other.inputVersion &&
           scriptSourceType(ideaText, uploadFileId) == scriptSourceType(other.ideaText, other.uploadFileId) &&
           uploadFileId == other.uploadFileId &&
           referencedAssetsCreationForm(referencedAssets) == referencedAssetsCreationForm(other.referencedAssets);
}

QString ScriptGenerationQuoteKey::toString() const {
    return QStringLiteral("ScriptGenerationQuoteKey(projectId: %1, contextVersion: %2, inputVersion: %3, sourceType: "
                          "%4, uploadFileId: %5)")
        .arg(QString::number(projectId), QString::number(contextVersion), QString::number(inputVersion),
             scriptSourceType(ideaText, uploadFileId), optionalText(uploadFileId));
}

// Hashes the derived source type because hashing ideaText would give equal keys different hashes.
// The referenced assets are left out, so keys differing only there collide and are separated by
// operator==.
size_t qHash(const ScriptGenerationQuoteKey& key, size_t seed) {
    return qHashMulti(seed, key.projectId, key.contextVersion, key.inputVersion,
                      scriptSourceType(key.ideaText, key.uploadFileId), key.uploadFileId.value_or(-1));
}

QString AssetImageQuoteKey::toString() const {
    return QStringLiteral("AssetImageQuoteKey(kind: %1, projectId: %2, scriptCopyId: %3, scriptVersion: %4, assetId: "
                          "%5, assetVersion: %6, slotType: %7, batch: %8)")
        .arg(mz::toString(kind), QString::number(projectId), optionalText(scriptCopyId), optionalText(scriptVersion),
             optionalText(assetId), optionalText(assetVersion), slotType.value_or(QStringLiteral("null")),
             batch ? QStringLiteral("true") : QStringLiteral("false"));
}

// Each step's result seeds the next, so the same number in scriptCopyId and in assetId contributes
// differently.
size_t qHash(const AssetImageQuoteKey& key, size_t seed) {
    size_t h = qHashMulti(seed, int(key.kind), key.projectId, key.batch, key.slotType.value_or(QString()));
    h = hashOptional(key.scriptCopyId, h);
    h = hashOptional(key.scriptVersion, h);
    h = hashOptional(key.assetId, h);
    // Adding 1 keeps an enum value of 0 apart from an absent task, which hashes as 0.
    h = qHashMulti(h, key.pricingTask ? int(*key.pricingTask) + 1 : 0);
    return hashOptional(key.assetVersion, h);
}

QString StoryboardGenerationQuoteKey::toString() const {
    return QStringLiteral("StoryboardGenerationQuoteKey(projectId: %1, scriptCopyId: %2, scriptVersion: %3, type: %4)")
        .arg(QString::number(projectId), QString::number(scriptCopyId), QString::number(scriptVersion), type);
}

size_t qHash(const StoryboardGenerationQuoteKey& key, size_t seed) {
    return qHashMulti(seed, key.projectId, key.scriptCopyId, key.scriptVersion, key.type);
}

Json StoryboardVideoDraft::toJson() const {
    Json out = Json::object();
    out["finalPrompt"] = finalPrompt.toStdString();
    out["useAutoPrompt"] = useAutoPrompt;
    // An absent id or duration is omitted rather than written as null; read() takes a missing
    // field as absent, so the draft survives the round trip.
    if (videoModelId)
        out["videoModelId"] = *videoModelId;
    if (videoDuration)
        out["videoDuration"] = *videoDuration;
    Json refs = Json::array();
    for (const auto& ref : promptAssetRefs)
        refs.push_back(Json{{"canonicalRefKey", ref.canonicalRefKey.toStdString()},
                            {"useAsReferenceImage", ref.useAsReferenceImage}});
    out["promptAssetRefs"] = std::move(refs);
    return out;
}

std::optional<StoryboardVideoDraft> StoryboardVideoDraft::read(const Json& value) {
    if (!value.is_object())
        return std::nullopt;
    // Maps a missing field to null, so each check below treats missing and null alike.
    const auto get = [&value](const char* key) -> Json { return value.contains(key) ? value[key] : Json(); };
    StoryboardVideoDraft draft;
    const Json prompt = get("finalPrompt");
    // The only mandatory field; an empty text is accepted, a missing one is not.
    if (!prompt.is_string())
        return std::nullopt;
    draft.finalPrompt = QString::fromStdString(prompt.get<std::string>());
    const Json autoPrompt = get("useAutoPrompt");
    if (autoPrompt.is_boolean())
        draft.useAutoPrompt = autoPrompt.get<bool>();
    else if (!autoPrompt.is_null())
        return std::nullopt;
    bool ok = true;
    // Every call sets ok afresh, so it has to be tested before the next call overwrites it.
    draft.videoModelId = positiveOrDecimalText(get("videoModelId"), ok);
    if (!ok)
        return std::nullopt;
    draft.videoDuration = positiveOrDecimalText(get("videoDuration"), ok);
    if (!ok)
        return std::nullopt;
    const Json refs = get("promptAssetRefs");
    // One malformed entry rejects the draft instead of being skipped, so no shortened list is
    // returned. A missing or null list leaves the references empty.
    if (refs.is_array()) {
        for (const auto& item : refs) {
            if (!item.is_object() || !item.contains("canonicalRefKey") || !item["canonicalRefKey"].is_string() ||
                !item.contains("useAsReferenceImage") || !item["useAsReferenceImage"].is_boolean())
                return std::nullopt;
            draft.promptAssetRefs.append({QString::fromStdString(item["canonicalRefKey"].get<std::string>()),
                                          item["useAsReferenceImage"].get<bool>()});
        }
    } else if (!refs.is_null()) {
        return std::nullopt;
    }
    return draft;
}

// Prints identity and versions only; keys that differ in draft, configuration or image hash can
// give the same text.
QString ShotVideoQuoteKey::toString() const {
    return QStringLiteral("ShotVideoQuoteKey(projectId: %1, scriptCopyId: %2, storyboardId: %3, contentVersion: %4, "
                          "promptVersion: %5)")
        .arg(QString::number(projectId), QString::number(scriptCopyId), QString::number(storyboardId),
             QString::number(contentVersion), QString::number(promptVersion));
}

// draftHash, storyboardVideoConfigVersion and draft are not hashed. Keys differing only in those
// share a hash, and the defaulted equality, which compares every field, separates them.
size_t qHash(const ShotVideoQuoteKey& key, size_t seed) {
    return qHashMulti(seed, key.projectId, key.scriptCopyId, key.storyboardId, key.contentVersion, key.promptVersion,
                      key.resolvedReferenceImagesHash, key.videoConfigTouched);
}

size_t qHash(const ScriptCopyQuoteKey& key, size_t seed) {
    return qHashMulti(seed, key.projectId, key.scriptCopyId.value_or(-1));
}

} // namespace mz
