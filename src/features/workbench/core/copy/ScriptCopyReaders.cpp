/*
 * Turns the service's script copy replies into records, refusing a reply at its first defect by a
 * throw. The detail readers share one template path, scriptCopyDetailOf, which works on a parsed
 * document or on a tape: it reads the copy's flags, then the asset lists, then the episodes with
 * their shots, handing the lock state down to each shot. On a tape, assets and shots pass through
 * per-thread stores of the records read before, and the public tape reader sweeps those stores
 * when it leaves, by return or by throw. The list and default-copy functions forward to the
 * project list's code.
 */
#include "ScriptCopyReaders.h"

#include "core/network/FieldReaders.h"
#include "core/result/AppFailure.h"
#include "core/result/ReusedRecords.h"
#include "features/workbench/core/project/ScriptCopyList.h"

#include <QScopeGuard>

#include <nlohmann/json.hpp>

namespace mz {

namespace {

// A defect inside an item is reported under these plain names, with no position in the list: a
// shot without a valid shotId fails as "script shot", whichever shot it was. Positions appear for
// list items that are not objects and for bad ids within a shot.
const QString kDetailContext = QStringLiteral("script copy detail");
const QString kAssetContext = QStringLiteral("script asset");
const QString kMainImageContext = QStringLiteral("script asset mainImage");
const QString kEpisodeContext = QStringLiteral("script episode");
const QString kShotContext = QStringLiteral("script shot");

// Index counts from zero, so the third shot gives "script episode.shots[2]".
QString itemContext(const QString& listContext, size_t index) {
    return listContext + QLatin1Char('[') + QString::number(index) + QLatin1Char(']');
}

// The readers borrow the parsed reply and never copy a part of it: a copy of tens of thousands of shots is read in
// one pass, with nothing held beside the reply but the records it becomes. The messages are the shared readers'.
// A field's value: a reference into a parsed value, a position in a tape.
template <class Value> decltype(auto) objectRef(const Value& object, const char* key, const QString& context) {
    // decltype(auto) keeps what jsonField returns: a reference for a document, so nothing is
    // copied, or a small value for a tape. The return below must stay without parentheses, since
    // "(value)" would turn the tape case into a reference to this local.
    decltype(auto) value = jsonField(object, key);
    if (!value.is_object())
        throw InvalidResponseFailure(context + QStringLiteral(" returned invalid object field ") + QLatin1String(key));
    return value;
}

template <class Value> decltype(auto) listRef(const Value& object, const char* key, const QString& context) {
    decltype(auto) value = jsonField(object, key);
    if (!value.is_array())
        throw InvalidResponseFailure(context + QStringLiteral(" returned invalid list field ") + QLatin1String(key));
    return value;
}

// Each item must be an object; the failure names the item's context and the field "value" (the context text is
// made only for a failure).
template <class Value, class Read> auto readItems(const Value& list, const QString& listContext, Read read) {
    // The record type follows from what `read` returns, so one loop serves episodes, shots and
    // assets. An empty list gives an empty result and no failure.
    QList<std::invoke_result_t<Read&, const Value&>> items;
    items.reserve(static_cast<qsizetype>(list.size()));
    size_t i = 0;
    // auto&& binds to the elements of a document as well as to positions that a tape's iterator
    // makes on the fly; a plain auto would copy each document element whole.
    for (auto&& item : list) {
        if (!item.is_object())
            throw InvalidResponseFailure(itemContext(listContext, i) +
                                         QStringLiteral(" returned invalid object field value"));
        items.append(read(item));
        ++i;
    }
    return items;
}

// Reads an id list of a shot in the reply's order. Duplicates are kept, an empty list is valid,
// and one bad entry refuses the whole reply with its index in the message.
template <class Value> QList<qint64> readPositiveIds(const Value& shot, const char* key) {
    decltype(auto) list = listRef(shot, key, kShotContext);
    QList<qint64> ids;
    ids.reserve(static_cast<qsizetype>(list.size()));
    size_t i = 0;
    for (auto&& value : list) {
        // The JSON library calls an unsigned number an integer too, so the signed branch has to
        // exclude it. The upper bound keeps the cast to qint64 from wrapping: 9223372036854775807
        // passes, 9223372036854775808 is refused, as are 0, -4 and 3.0.
        const bool positive =
            (value.is_number_unsigned() && value.template get<std::uint64_t>() > 0 &&
             value.template get<std::uint64_t>() <= static_cast<std::uint64_t>(INT64_MAX)) ||
            (value.is_number_integer() && !value.is_number_unsigned() && value.template get<std::int64_t>() > 0);
        if (!positive)
            throw InvalidResponseFailure(kShotContext + QLatin1Char('.') + QLatin1String(key) + QLatin1Char('[') +
                                         QString::number(i) + QStringLiteral("] returned invalid positive integer"));
        ids.append(value.is_number_unsigned() ? static_cast<qint64>(value.template get<std::uint64_t>())
                                              : value.template get<std::int64_t>());
        ++i;
    }
    return ids;
}

// The lock is the copy's and is not part of the shot's own JSON, which is why it comes in as an
// argument and why readShotOnce has to compare it before reusing a shot.
template <class Value> WorkbenchV2ScriptShot readShot(const Value& object, bool locked) {
    WorkbenchV2ScriptShot shot;
    shot.shotId = requirePositiveIntField(object, "shotId", kShotContext);
    shot.shotNo = static_cast<int>(requirePositiveIntField(object, "shotNo", kShotContext));
    shot.sceneId = optionalPositiveIntField(object, "sceneId", kShotContext);
    shot.peopleIds = readPositiveIds(object, "peopleIds");
    shot.propIds = readPositiveIds(object, "propIds");
    shot.composition = requireStringField(object, "composition", kShotContext);
    // A camera without a value becomes an empty text, while the other texts of a shot must be
    // present as strings.
    shot.camera = nullableStringField(object, "camera", kShotContext).value_or(QString(QLatin1String("")));
    shot.cameraId = optionalPositiveIntField(object, "cameraId", kShotContext);
    shot.visual = requireStringField(object, "visual", kShotContext);
    shot.voiceLanguage = requireStringField(object, "voiceLanguage", kShotContext);
    shot.voiceRole = requireStringField(object, "voiceRole", kShotContext);
    shot.voicePersonId = optionalPositiveIntField(object, "voicePersonId", kShotContext);
    shot.dialogue = requireStringField(object, "dialogue", kShotContext);
    shot.soundEffect = requireStringField(object, "soundEffect", kShotContext);
    // Zero and fractions are accepted here, unlike the whole positive seconds that createShot asks
    // for.
    decltype(auto) duration = jsonField(object, "durationSeconds");
    if (!duration.is_number() || duration.template get<double>() < 0)
        throw InvalidResponseFailure(kShotContext + QStringLiteral(" returned invalid number field durationSeconds"));
    shot.durationSeconds = duration.template get<double>();
    // Remembers how the number was written, which the double can't tell: 5 sets the flag, 5.0 and
    // 4.5 leave it off.
    shot.durationIsInteger = !duration.is_number_float();
    shot.contentVersion = optionalPositiveIntField(object, "contentVersion", kShotContext);
    shot.locked = locked;
    return shot;
}

// A copy is read again after every edit, and all but the edited records come back as they were: from a tape, an
// asset or shot whose text is the same as in this thread's last copy gives the record read then.
json::ReusedRecords<WorkbenchV2ScriptAsset>& reusedAssets() {
    // One store per thread, so no lock is needed, but a copy read on another thread finds nothing
    // to reuse there. The reference must not be handed to another thread.
    thread_local json::ReusedRecords<WorkbenchV2ScriptAsset> records;
    return records;
}

json::ReusedRecords<WorkbenchV2ScriptShot>& reusedShots() {
    thread_local json::ReusedRecords<WorkbenchV2ScriptShot> records;
    return records;
}

// The record's key: its id when it is a number (the text still decides), else 0.
qint64 reuseKeyOf(json::TapeValue object, std::string_view idField) {
    const json::TapeValue id = object.field(idField);
    // A wrong id is not reported here. The record reader that runs for such an object throws for
    // it with the proper context.
    return id.is_number_integer() ? id.get<std::int64_t>() : 0;
}

// From a tape, the record `kept` has for an unchanged object under its id (when `usable` takes it), else `read`'s;
// from a document, always `read`'s.
template <class Record, class Value, class Usable, class Read>
Record readKeptOr(json::ReusedRecords<Record>& (*kept)(), const Value& object, std::string_view idField, Usable usable,
                  Read read) {
    // The branch must be decided at compile time: source() and the key lookup take a tape
    // position, and a document has neither, so an ordinary if would not compile for it.
    if constexpr (std::is_same_v<Value, json::TapeValue>)
        return kept().of(reuseKeyOf(object, idField), object.source(), usable, read);
    else
        return read();
}

// Same text is not enough to reuse a shot. When a copy gets locked between two reads, its shots'
// texts may be unchanged while their records still say unlocked; the comparison sends those
// through readShot again.
template <class Value> WorkbenchV2ScriptShot readShotOnce(const Value& object, bool locked) {
    return readKeptOr(
        reusedShots, object, "shotId", [locked](const WorkbenchV2ScriptShot& shot) { return shot.locked == locked; },
        [&object, locked] { return readShot(object, locked); });
}

// Episodes are built anew on each read and just their shots are reused. The shots come first, so a
// defect in a shot is reported before a bad episodeId of the same episode.
template <class Value> WorkbenchV2ScriptEpisode readEpisode(const Value& object, bool locked) {
    decltype(auto) shots = listRef(object, "shots", kEpisodeContext);
    WorkbenchV2ScriptEpisode episode;
    episode.shots = readItems(shots, kEpisodeContext + QStringLiteral(".shots"),
                              [locked](const Value& item) { return readShotOnce(item, locked); });
    episode.episodeId = requirePositiveIntField(object, "episodeId", kEpisodeContext);
    episode.episodeNo = static_cast<int>(requirePositiveIntField(object, "episodeNo", kEpisodeContext));
    episode.title = requireStringField(object, "title", kEpisodeContext);
    episode.summary = requireStringField(object, "summary", kEpisodeContext);
    return episode;
}

template <class Value> WorkbenchV2ScriptAsset readAsset(const Value& object, const QString& listKind) {
    WorkbenchV2ScriptAsset asset;
    asset.kind = requireStringField(object, "kind", kAssetContext);
    // An asset in the wrong list refuses the reply instead of being moved or skipped. The check
    // precedes the other fields, so a misplaced asset is named as such even when more of it is
    // wrong.
    if (asset.kind != listKind)
        throw InvalidResponseFailure(kAssetContext + QStringLiteral(" returned unexpected kind ") + asset.kind);
    asset.assetId = requirePositiveIntField(object, "assetId", kAssetContext);
    asset.name = requireStringField(object, "name", kAssetContext);
    asset.description = requireStringField(object, "description", kAssetContext);
    asset.sourceType = requireStringField(object, "sourceType", kAssetContext);
    asset.mainImageId = optionalPositiveIntField(object, "mainImageId", kAssetContext);
    // A null image leaves both addresses empty. Any other value must be an object with a url; a
    // bare string, for example, is refused by objectRef.
    decltype(auto) mainImage = jsonField(object, "mainImage");
    asset.mainImageUrl = QString(QLatin1String(""));
    asset.thumbnailUrl = QString(QLatin1String(""));
    if (!mainImage.is_null()) {
        decltype(auto) image = objectRef(object, "mainImage", kAssetContext);
        asset.mainImageUrl = requireStringField(image, "url", kMainImageContext);
        // Both spellings are read before one is chosen, so a defect in either is reported. The
        // camel-case one wins unless it is missing or empty: "" beside "a.png" gives "a.png".
        const auto camel = nullableStringField(image, "thumbnailUrl", kMainImageContext);
        const auto snake = nullableStringField(image, "thumbnail_url", kMainImageContext);
        if (camel && !camel->isEmpty())
            asset.thumbnailUrl = *camel;
        else if (snake && !snake->isEmpty())
            asset.thumbnailUrl = *snake;
    }
    asset.selectedVideoReferenceImageId =
        optionalPositiveIntField(object, "selectedVideoReferenceImageId", kAssetContext);
    asset.generationStatus = requireStringField(object, "generationStatus", kAssetContext);
    asset.assetVersion = requirePositiveIntField(object, "assetVersion", kAssetContext);
    asset.voiceId = optionalPositiveIntField(object, "voiceId", kAssetContext);
    return asset;
}

// `key` names the list in the reply and `kind` what each of its assets must call itself, as
// "people" and "person". The lambdas may hold listKind by reference because readItems finishes
// before this function returns.
template <class Value>
QList<WorkbenchV2ScriptAsset> readAssetList(const Value& scriptData, const char* key, const char* kind) {
    const QString listContext = QStringLiteral("scriptData.") + QLatin1String(key);
    decltype(auto) list = listRef(scriptData, key, listContext);
    const QString listKind = QLatin1String(kind);
    return readItems(list, listContext, [&listKind](const Value& item) {
        // The three asset lists share one store, so a kept person could match the same text found
        // under "scenes". Comparing the kind rejects that record, and readAsset then throws for
        // the misplaced asset.
        return readKeptOr(
            reusedAssets, item, "assetId",
            [&listKind](const WorkbenchV2ScriptAsset& asset) { return asset.kind == listKind; },
            [&item, &listKind] { return readAsset(item, listKind); });
    });
}

template <class Value> WorkbenchV2ScriptCopyDetail scriptCopyDetailOf(const Value& data) {
    decltype(auto) copy = objectRef(data, "scriptCopy", kDetailContext);
    decltype(auto) scriptData = objectRef(data, "scriptData", kDetailContext);
    // Both flags are read ahead of everything else because the summary and each shot below need
    // the combined lock.
    const bool storyboardGenerated = requireBoolField(copy, "isStoryboardGenerated", kDetailContext);
    const bool scriptLocked = requireBoolField(copy, "isScriptLocked", kDetailContext);
    // A generated storyboard locks the script by itself: isScriptLocked false with
    // isStoryboardGenerated true still gives locked shots. The summary keeps storyboardGenerated
    // apart so that the two cases can be told from each other.
    const bool locked = scriptLocked || storyboardGenerated;

    WorkbenchV2ScriptCopyDetail detail;
    detail.projectId = requirePositiveIntField(data, "projectId", kDetailContext);
    detail.title = requireStringField(data, "title", kDetailContext);
    detail.projectVersion = requirePositiveIntField(data, "projectVersion", kDetailContext);

    detail.scriptCopy.scriptCopyId = requirePositiveIntField(copy, "scriptCopyId", kDetailContext);
    detail.scriptCopy.scriptCopyName = requireStringField(copy, "scriptCopyName", kDetailContext);
    detail.scriptCopy.scriptVersion = requirePositiveIntField(copy, "scriptVersion", kDetailContext);
    detail.scriptCopy.locked = locked;
    detail.scriptCopy.storyboardGenerated = storyboardGenerated;
    detail.scriptCopy.current = requireBoolField(copy, "isCurrent", kDetailContext);

    WorkbenchV2ScriptData& content = detail.scriptData;
    content.brief = requireStringField(scriptData, "brief", kDetailContext);
    content.outline = requireStringField(scriptData, "outline", kDetailContext);
    // Taken as the service states it and not compared with the number of scenes read below; zero
    // is valid.
    content.sceneCount = requireNonNegativeIntField(scriptData, "sceneCount", kDetailContext);
    // Stays optional in the record, so no description remains distinct from an empty one, unlike a
    // shot's camera.
    content.narratorVoiceDescription = nullableStringField(scriptData, "narratorVoiceDescription", kDetailContext);
    // Assets are read before episodes, yet the ids in the shots are not looked up among them: a
    // shot may name a person that is absent from this list, and users of the detail must allow for
    // that.
    content.people = readAssetList(scriptData, "people", "person");
    content.scenes = readAssetList(scriptData, "scenes", "scene");
    content.props = readAssetList(scriptData, "props", "prop");
    decltype(auto) episodes = listRef(scriptData, "episodes", kDetailContext);
    content.episodes = readItems(episodes, kDetailContext + QStringLiteral(".episodes"),
                                 [locked](const Value& item) { return readEpisode(item, locked); });
    return detail;
}

} // namespace

WorkbenchV2ScriptCopySummary readScriptCopySummary(const Json& object) {
    return readScriptCopyListEntry(object);
}

QList<WorkbenchV2ScriptCopySummary> readScriptCopySummaries(const Json& data) {
    return readScriptCopyList(data);
}

// Reads every record afresh and leaves this thread's stores alone, so it neither gains from an
// earlier tape read nor disturbs the next one.
WorkbenchV2ScriptCopyDetail readScriptCopyDetail(const Json& data) {
    return scriptCopyDetailOf(data);
}

WorkbenchV2ScriptCopyDetail readScriptCopyDetail(json::TapeValue data) {
    // A refused copy is swept too: what it kept would otherwise count as the next copy's and outlive its sweep.
    const auto sweep = qScopeGuard([] {
        // The guard runs on the thread that did the reading, so these are the stores just used,
        // and it runs after the detail has been built, when no further lookup follows.
        reusedAssets().sweep();
        reusedShots().sweep();
    });
    return scriptCopyDetailOf(data);
}

std::optional<qint64> pickDefaultScriptCopyId(const QList<WorkbenchV2ScriptCopySummary>& summaries) {
    return defaultScriptCopyIdOf(summaries);
}

} // namespace mz
