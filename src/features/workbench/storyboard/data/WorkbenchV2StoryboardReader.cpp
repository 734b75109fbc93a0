/*
 * Turns the JSON replies of the storyboard service into storyboards and assets, and computes a
 * reference hash for storyboards that come without a usable one. A list read takes the assets
 * first, indexes them by id, then reads the storyboards one after another with a shared
 * ReferenceHasher and ScriptAssetIdTexts. Reading one storyboard gathers its known members in a
 * single pass, picks between alternative names, and derives the linked asset keys from the prompt
 * document just read. Those keys and the asset index are the input of the hash, so this order has
 * to stay. A detail read takes the same path with an empty asset list.
 */
#include "features/workbench/storyboard/data/WorkbenchV2StoryboardReader.h"

#include "features/workbench/storyboard/data/PromptDocumentReader.h"
#include "features/workbench/storyboard/data/StoryboardJsonRules.h"
#include "features/workbench/storyboard/model/CompactJsonWriter.h"

#include "core/result/Exceptions.h"

#include <nlohmann/json.hpp>

#include <array>
#include <charconv>
#include <cstring>
#include <string_view>
#include <unordered_map>

#include <QHash>
#include <QSet>
#include <QVarLengthArray>

#include <algorithm>
#include <limits>

namespace mz {

using namespace storyboardjson;

namespace {

QString itemMustBeObject() {
    return QStringLiteral("V2 storyboard item must be an object");
}

// An integer and a float of the same value both match, so 2 and 2.0 are the same status code; the
// string "2" does not match.
bool isNumber(const Json& value, int number) {
    if (value.is_number_integer())
        return value.get<qint64>() == number;
    if (value.is_number_float())
        return value.get<double>() == double(number);
    return false;
}

// Compared by length first, the literal's length known when compiled.
template <size_t N> bool isStoryboardText(const Json& value, const char (&text)[N]) {
    // get_ptr gives a null pointer for anything but a string, so a number or a null is a plain
    // mismatch and not an exception. N counts the closing zero of the literal: for "done" N is 5
    // and 4 bytes are compared.
    const std::string* const string = value.get_ptr<const std::string*>();
    return string && string->size() == N - 1 && std::memcmp(string->data(), text, N - 1) == 0;
}

// Trimmed and in lower case; anything but a text is empty.
QString folded(const Json& value) {
    return textRule(value).toLower();
}

qint64 saturatingThousandfold(qint64 seconds) {
    // The largest count of seconds whose thousandfold still fits, 9223372036854775. One second
    // more gives the maximum instead of an overflow, which would be undefined for a signed
    // integer.
    constexpr qint64 limit = std::numeric_limits<qint64>::max() / 1000;
    return seconds > limit ? std::numeric_limits<qint64>::max() : seconds * 1000;
}

// Collects the asset ids mentioned in a prompt, each once and in the order of first mention:
// mentions of A, B, A give [A, B]. Mentions without a scriptAssetId and other kinds of segment are
// passed over.
QStringList linkedAssetKeysOf(const StoryboardPromptDocument& document) {
    const QList<PromptSegment>& segments = document.segments();
    // Counts repeated mentions too, so it is an upper bound for the reservation and not the final
    // size.
    qsizetype named = 0;
    for (const PromptSegment& segment : segments) {
        const auto* mention = std::get_if<MentionSegment>(&segment);
        named += mention && mention->scriptAssetId ? 1 : 0;
    }
    QStringList keys;
    keys.reserve(named);
    // A prompt names a handful of assets: the keys themselves are searched until they are many.
    constexpr qsizetype searchedUpTo = 32;
    // Stays empty until the list holds 32 keys; before that it must not be asked.
    QSet<QString> seen;
    for (const PromptSegment& segment : segments) {
        const auto* mention = std::get_if<MentionSegment>(&segment);
        if (!mention || !mention->scriptAssetId)
            continue;
        const QString& key = *mention->scriptAssetId;
        // Up to 31 keys the list itself is searched, from 32 on the set. The size tested here is
        // the one before the append below.
        if (keys.size() < searchedUpTo ? keys.contains(key) : seen.contains(key))
            continue;
        keys.append(key);
        // The append that reaches 32 copies the whole list into the set, and later appends add
        // their one key. Both branches are needed: the 33rd distinct key is looked up in the set
        // built at the 32nd, and a key left out of the set would be listed again at its next
        // mention.
        if (keys.size() == searchedUpTo)
            seen = QSet<QString>(keys.cbegin(), keys.cend());
        else if (keys.size() > searchedUpTo)
            seen.insert(key);
    }
    return keys;
}

// Strict about structure and kind, tolerant about the other fields. The script copy id is not read
// from the object but stamped on from the caller's argument.
WorkbenchV2Asset readAsset(const Json& object, qint64 scriptCopyId) {
    if (!object.is_object())
        throw FormatException(itemMustBeObject());
    WorkbenchV2Asset asset;
    // The number is turned back into decimal text because the linked asset keys are texts, and the
    // hash finds an asset by comparing the two.
    asset.id = QString::number(integerRule(member(object, "assetId")));
    // "person" and "character" are two spellings of one kind. The match is exact, and any other
    // value throws, which ends the read of the whole asset list.
    const Json& kind = member(object, "kind");
    if (isStoryboardText(kind, "scene"))
        asset.kind = WorkbenchAssetKind::scene;
    else if (isStoryboardText(kind, "person") || isStoryboardText(kind, "character"))
        asset.kind = WorkbenchAssetKind::character;
    else if (isStoryboardText(kind, "prop"))
        asset.kind = WorkbenchAssetKind::prop;
    else
        throw FormatException(QStringLiteral("V2 storyboard asset kind is invalid"));
    asset.name = textRule(member(object, "name"));
    const Json& image = member(object, "image");
    // A null image leaves the two URLs and the image id at their defaults. Any other value that is
    // not an object counts as broken structure and throws.
    if (!image.is_null()) {
        if (!image.is_object())
            throw FormatException(itemMustBeObject());
        asset.mainImageUrl = textRule(member(image, "imageUrl"));
        // The image's thumbnail form, when the service sends one: what a mention chip of the asset shows.
        asset.thumbnailUrl = textRule(member(image, "thumbnailUrl"));
        // An id below 1 is treated as no image: mainImageId stays unset, and the reference hash
        // then writes null for it.
        if (const qint64 imageId = integerRule(member(image, "imageId")); imageId >= 1)
            asset.mainImageId = imageId;
    }
    asset.scriptCopyId = scriptCopyId;
    return asset;
}

} // namespace

// The sources are asked in a fixed order and the first one recognised decides. A "status" of 4
// gives failed even if the task status says "running", while an unknown "status" text falls
// through, so that the same task status would give generating.
StoryboardStatus readStoryboardStatus(const Json& status, const Json& previewable, const Json& taskStatus,
                                      const Json& videoAvailability) {
    if (isStoryboardText(status, "done") || isStoryboardText(status, "completed") || isNumber(status, 2))
        return StoryboardStatus::done;
    if (isStoryboardText(status, "generating") || isStoryboardText(status, "running") || isNumber(status, 1))
        return StoryboardStatus::generating;
    if (isStoryboardText(status, "failed") || isNumber(status, 4))
        return StoryboardStatus::failed;
    if (isStoryboardText(status, "paused") || isNumber(status, 3))
        return StoryboardStatus::paused;
    if (isStoryboardText(status, "pending") || isStoryboardText(status, "queued") || isNumber(status, 0))
        return StoryboardStatus::pending;
    // The task status is trimmed and put in lower case first, so "RUNNING" is recognised here. The
    // "status" member above has to match exactly.
    const QString task = folded(taskStatus);
    if (task == QLatin1String("running") || task == QLatin1String("generating") || task == QLatin1String("processing"))
        return StoryboardStatus::generating;
    if (task == QLatin1String("failed"))
        return StoryboardStatus::failed;
    if (task == QLatin1String("paused") || task == QLatin1String("cancelled"))
        return StoryboardStatus::paused;
    if (task == QLatin1String("queued") || task == QLatin1String("pending"))
        return StoryboardStatus::pending;
    // Reached only when neither status was recognised. Only a real boolean true counts, not the
    // number 1 or the text "true".
    if (previewable.is_boolean() && previewable.get<bool>())
        return StoryboardStatus::done;
    // The availability text is asked only when the flag is null. An explicit false therefore ends
    // as pending, even if the availability says "previewable".
    if (previewable.is_null() && folded(videoAvailability) == QLatin1String("previewable"))
        return StoryboardStatus::done;
    return StoryboardStatus::pending;
}

namespace {

// The names the reader asks a storyboard object for: about fifty, most of them absent from any one object.
constexpr std::array<std::string_view, 50> kStoryboardNames{"storyboardId",
                                                            "id",
                                                            "episodeId",
                                                            "episode",
                                                            "episodeNo",
                                                            "storyboardNo",
                                                            "index",
                                                            "shotNo",
                                                            "title",
                                                            "visualDescription",
                                                            "visual_description",
                                                            "finalPrompt",
                                                            "final_prompt",
                                                            "promptSegments",
                                                            "prompt_segments",
                                                            "coverUrl",
                                                            "cover_url",
                                                            "coverThumbnailUrl",
                                                            "thumbnailUrl",
                                                            "thumbnail_url",
                                                            "status",
                                                            "isCurrentVideoPreviewable",
                                                            "is_current_video_previewable",
                                                            "taskStatus",
                                                            "task_status",
                                                            "videoAvailability",
                                                            "video_availability",
                                                            "camera",
                                                            "cameraMovement",
                                                            "dialogue",
                                                            "voiceName",
                                                            "voiceRole",
                                                            "emotion",
                                                            "videoUrl",
                                                            "resultUrl",
                                                            "result_url",
                                                            "durationMs",
                                                            "duration_ms",
                                                            "videoDuration",
                                                            "totalDurationSeconds",
                                                            "videoModelId",
                                                            "storyboardVideoConfigVersion",
                                                            "storyboard_video_config_version",
                                                            "contentVersion",
                                                            "content_version",
                                                            "promptVersion",
                                                            "prompt_version",
                                                            "resolvedReferenceImagesHash",
                                                            "resolved_reference_images_hash",
                                                            "videoConfig"};

// Gives the tables below their number of rows and lets the reader skip longer names unseen. It is
// 31 now, from "storyboard_video_config_version", and follows the list when names are added.
constexpr size_t kLongestStoryboardName = [] {
    size_t longest = 0;
    for (const std::string_view name : kStoryboardNames)
        longest = std::max(longest, name.size());
    return longest;
}();

// A name of the list, resolved to its slot when the reader is compiled (a name outside the list does not compile).
struct StoryboardName {
    // Deliberately usable as an implicit conversion: get("title") turns the literal into its slot,
    // so no text is compared at run time.
    consteval StoryboardName(const char* name) : slot(slotOf(name)) {}
    static consteval size_t slotOf(std::string_view name) {
        for (size_t i = 0; i < kStoryboardNames.size(); ++i)
            if (kStoryboardNames[i] == name)
                return i;
        // Reaching a throw during constant evaluation is an error for the compiler, and that is
        // what rejects a misspelt name.
        throw "not a storyboard member name";
    }
    size_t slot;
};

// The slots of the names grouped by length, so a member's name is compared only with the names as long as it.
struct StoryboardNamesByLength {
    // One row per length, from 0 to the longest, hence the extra row. Only the first
    // counts[length] entries of a row mean anything: the rest are 0, which is also the valid slot
    // of "storyboardId". An unsigned char is wide enough for the 50 slots, but not for a list of
    // more than 256 names.
    std::array<std::array<unsigned char, kStoryboardNames.size()>, kLongestStoryboardName + 1> indices{};
    std::array<unsigned char, kLongestStoryboardName + 1> counts{};
};

constexpr StoryboardNamesByLength kStoryboardNamesByLength = [] {
    StoryboardNamesByLength byLength;
    for (size_t i = 0; i < kStoryboardNames.size(); ++i) {
        const size_t length = kStoryboardNames[i].size();
        // Appends the slot to the row of its length and advances that row's count. The two names
        // of length 5, "index" in slot 6 and "title" in slot 8, give a row starting 6, 8 and a
        // count of 2.
        byLength.indices[length][byLength.counts[length]++] = static_cast<unsigned char>(i);
    }
    return byLength;
}();

// The members of a storyboard object by name, found in one pass over the object instead of one scan per name. A
// repeated member counts once, as its first occurrence; a missing one is null.
class StoryboardMembers {
public:
    // Keeps pointers into the object and copies nothing, so the object must outlive this instance
    // and stay unchanged meanwhile. It must be a JSON object, or get_ref throws the library's own
    // type error; readStoryboard checks that first.
    explicit StoryboardMembers(const Json& object) {
        // One shared null value with two uses: it is what a missing member reads as, and its
        // address marks a slot that has not been filled.
        static const Json none;
        m_values.fill(&none);
        for (const auto& [key, value] : object.get_ref<const Json::object_t&>()) {
            // A longer name cannot be in the list, and its length would index past the last row of
            // the tables.
            if (key.size() > kLongestStoryboardName)
                continue;
            const auto& indices = kStoryboardNamesByLength.indices[key.size()];
            const unsigned char count = kStoryboardNamesByLength.counts[key.size()];
            for (unsigned char i = 0; i < count; ++i) {
                const size_t slot = indices[i];
                if (kStoryboardNames[slot] == key) {
                    // The address is compared, not the value, so a member sent as null also counts
                    // as found and a later repeat does not replace it.
                    if (m_values[slot] == &none)
                        m_values[slot] = &value;
                    break;
                }
            }
        }
    }
    const Json& operator()(StoryboardName name) const { return *m_values[name.slot]; }

private:
    std::array<const Json*, kStoryboardNames.size()> m_values;
};

// Reads the fields shared by the list and the detail reply. Where a field has several names, the
// nested orElse calls list them in order of preference. A null `ids` means that the prompt is read
// without a shared ScriptAssetIdTexts.
WorkbenchV2Storyboard readStoryboard(const Json& object, ScriptAssetIdTexts* ids) {
    if (!object.is_object())
        throw FormatException(itemMustBeObject());
    const StoryboardMembers get(object);
    const Json& config = get("videoConfig");
    // The return type is spelled out because a plain lambda would return a copy of the JSON value
    // on each call. The lambda runs even when a top-level member is present, as arguments are
    // evaluated before orElse is entered, so `config` may well be null here.
    const auto fromConfig = [&config](const char* key) -> const Json& { return member(config, key); };

    WorkbenchV2Storyboard storyboard;
    // Needed in both forms: as a number by the prompt reader, as text in the storyboard.
    const qint64 id = integerRule(orElse(get("storyboardId"), get("id")));
    storyboard.id = QString::number(id);
    storyboard.episodeId = integerRule(orElse(get("episodeId"), orElse(get("episode"), get("episodeNo"))));
    storyboard.shotNo = integerRule(orElse(get("storyboardNo"), orElse(get("index"), get("shotNo"))));
    storyboard.title = textRule(get("title"));
    storyboard.visualDescription = textRule(orElse(get("visualDescription"), get("visual_description")));
    storyboard.finalPrompt = textRule(orElse(get("finalPrompt"), get("final_prompt")));
    const Json& segments = orElse(get("promptSegments"), get("prompt_segments"));
    storyboard.promptDocument = ids ? readPromptDocument(segments, id, *ids) : readPromptDocument(segments, id);
    storyboard.coverUrl = textRule(orElse(get("coverUrl"), get("cover_url")));
    storyboard.thumbnailUrl =
        textRule(orElse(get("coverThumbnailUrl"), orElse(get("thumbnailUrl"), get("thumbnail_url"))));
    storyboard.status = readStoryboardStatus(
        get("status"), orElse(get("isCurrentVideoPreviewable"), get("is_current_video_previewable")),
        orElse(get("taskStatus"), get("task_status")), orElse(get("videoAvailability"), get("video_availability")));
    storyboard.camera = textRule(orElse(get("camera"), get("cameraMovement")));
    const Json& dialogue = get("dialogue");
    storyboard.dialogue = textRule(dialogue);
    // The unprocessed text is kept beside the one that went through textRule. For a dialogue that
    // is not a string, rawDialogue keeps its default.
    if (dialogue.is_string())
        storyboard.rawDialogue = QString::fromStdString(dialogue.get_ref<const std::string&>());
    storyboard.voiceName = textRule(orElse(get("voiceName"), get("voiceRole")));
    storyboard.emotion = textRule(get("emotion"));
    storyboard.videoUrl = textRule(orElse(get("videoUrl"), orElse(get("resultUrl"), get("result_url"))));
    storyboard.durationMs = integerRule(orElse(get("durationMs"), get("duration_ms")));
    // Zero stands for missing or unreadable milliseconds, and only then are the members in seconds
    // asked: a videoDuration of 5 gives 5000. An explicit durationMs of 0 takes this way too.
    if (storyboard.durationMs == 0) {
        const qint64 seconds =
            integerRule(orElse(get("videoDuration"), orElse(get("totalDurationSeconds"), fromConfig("videoDuration"))));
        storyboard.durationMs = saturatingThousandfold(seconds);
    }
    storyboard.videoModelId = integerRule(orElse(get("videoModelId"), fromConfig("videoModelId")));
    // Both top-level spellings come before the "version" inside videoConfig.
    storyboard.storyboardVideoConfigVersion = integerRule(orElse(
        get("storyboardVideoConfigVersion"), orElse(get("storyboard_video_config_version"), fromConfig("version"))));
    storyboard.contentVersion = integerRule(orElse(get("contentVersion"), get("content_version")));
    storyboard.promptVersion = integerRule(orElse(get("promptVersion"), get("prompt_version")));
    storyboard.resolvedReferenceImagesHash =
        textRule(orElse(get("resolvedReferenceImagesHash"), get("resolved_reference_images_hash")));
    // Has to follow the reading of promptDocument, from which the keys are taken.
    storyboard.linkedAssetKeys = linkedAssetKeysOf(storyboard.promptDocument);
    return storyboard;
}

} // namespace

WorkbenchV2Storyboard readWorkbenchV2Storyboard(const Json& object) {
    return readStoryboard(object, nullptr);
}

QList<WorkbenchV2Asset> readStoryboardAssets(const Json& value, qint64 scriptCopyId) {
    QList<WorkbenchV2Asset> assets;
    if (value.is_null())
        return assets;
    if (!value.is_object())
        throw FormatException(QStringLiteral("V2 storyboard assets must be an object"));
    assets.reserve(qsizetype(value.size()));
    // An entry that cannot be read throws out of the loop, so the caller gets the full list or
    // none.
    for (const auto& item : value.items())
        assets.append(readAsset(item.value(), scriptCopyId));
    return assets;
}

namespace {

using StoryboardAssetIndex = QHash<QString, const WorkbenchV2Asset*>;

// The first asset of each id.
StoryboardAssetIndex storyboardAssetIndex(const QList<WorkbenchV2Asset>& assets) {
    // The index points into the list it was built from. That list must stay alive and must not be
    // changed or reallocated while the index is in use.
    StoryboardAssetIndex byId;
    byId.reserve(assets.size());
    // The check keeps the first asset of an id; insert alone would replace it with the last.
    for (const WorkbenchV2Asset& asset : assets)
        if (!byId.contains(asset.id))
            byId.insert(asset.id, &asset);
    return byId;
}

// Writes the reference lists of a read and digests them, the bytes' room kept from one storyboard to the next. The
// bytes are those of CompactJsonWriter, written straight: two members of fixed names.
class ReferenceHasher {
public:
    QString hash(const QStringList& linkedAssetKeys, const StoryboardAssetIndex& byId);

private:
    // Scratch space, overwritten by each call of hash, so one hasher must not be used by two
    // threads at once.
    QByteArray m_bytes;
};

// Returns the position after the text. It does not check for room; the caller has to have reserved
// enough.
char* writeLiteral(char* out, std::string_view text) {
    return std::copy(text.begin(), text.end(), out);
}

// Builds the JSON text in m_bytes and returns its digest. For the keys "7", "12", "7", where asset
// 7 has main image 5 and asset 12 is not in the index, the text is
// [{"assetId":12,"mainImageId":null},{"assetId":7,"mainImageId":5}]: "12" sorts before "7" because
// the order is that of text, not of numbers.
QString ReferenceHasher::hash(const QStringList& linkedAssetKeys, const StoryboardAssetIndex& byId) {
    // Sorted and made distinct by pointer, so the keys are not copied.
    QVarLengthArray<const QString*, 16> keys;
    keys.reserve(linkedAssetKeys.size());
    for (const QString& key : linkedAssetKeys)
        keys.append(&key);
    // Sorting makes the hash independent of the order of the mentions, and std::unique needs it
    // because it drops only neighbouring equals.
    std::sort(keys.begin(), keys.end(), [](const QString* a, const QString* b) { return *a < *b; });
    keys.erase(std::unique(keys.begin(), keys.end(), [](const QString* a, const QString* b) { return *a == *b; }),
               keys.end());
    constexpr std::string_view assetIdMember = R"({"assetId":)";
    constexpr std::string_view mainImageIdMember = R"(,"mainImageId":)";
    // A comma, the two members, "}" and room for two integers of 20 characters or the key as a string.
    constexpr qsizetype entryBytes = 1 + assetIdMember.size() + mainImageIdMember.size() + 1 + 2 * 20;
    // The 2 is for the brackets, which are all that an empty list writes. Each key then adds 68
    // fixed bytes and the worst case of its text as a JSON string. The writes below are unchecked,
    // so a change to the output format must be matched in this sum.
    qsizetype room = 2;
    for (const QString* key : keys)
        room += entryBytes + maxJsonStringBytes(key->size());
    m_bytes.resize(room);
    // Taken after the resize, which may move the bytes. Nothing below resizes again, so `begin`
    // and `out` stay valid up to the digest.
    char* const begin = m_bytes.data();
    char* out = begin;
    *out++ = '[';
    for (qsizetype i = 0; i < keys.size(); ++i) {
        const QString& key = *keys[i];
        if (i > 0)
            *out++ = ',';
        out = writeLiteral(out, assetIdMember);
        // A key that is integer text is written as a bare number, any other as a quoted string.
        // Twenty characters hold any signed 64-bit integer: the longest, -9223372036854775808, has
        // exactly 20.
        if (const auto number = integerText(key))
            out = std::to_chars(out, out + 20, *number).ptr;
        else
            out = writeJsonString(out, key);
        out = writeLiteral(out, mainImageIdMember);
        // The lookup uses the text of the key and gives a null pointer when there is no such
        // asset. An unknown asset and an asset without a main image are both written as null, so
        // the hash does not tell them apart.
        const WorkbenchV2Asset* asset = byId.value(key);
        if (asset && asset->mainImageId)
            out = std::to_chars(out, out + 20, *asset->mainImageId).ptr;
        else
            out = writeLiteral(out, "null");
        *out++ = '}';
    }
    *out++ = ']';
    // Only the bytes written are digested. m_bytes is usually longer, since its size is the worst
    // case.
    return sha256Hex(QByteArrayView(begin, out - begin));
}

} // namespace

// Builds its index and buffer for this one call. For many storyboards with the same assets,
// readStoryboardList keeps both across the loop and reaches the same digest.
QString localReferenceHash(const QStringList& linkedAssetKeys, const QList<WorkbenchV2Asset>& assets) {
    return ReferenceHasher().hash(linkedAssetKeys, storyboardAssetIndex(assets));
}

WorkbenchV2Storyboard attachLocalReferenceHash(const WorkbenchV2Storyboard& storyboard,
                                               const QList<WorkbenchV2Asset>& assets) {
    // Only the length is tested: 64 characters is the size of a SHA-256 in hex, and
    // checkVideoGeneration asks for the same length before a video request.
    if (storyboard.resolvedReferenceImagesHash.size() == 64)
        return storyboard;
    WorkbenchV2Storyboard completed = storyboard;
    completed.resolvedReferenceImagesHash = localReferenceHash(storyboard.linkedAssetKeys, assets);
    return completed;
}

WorkbenchV2StoryboardList readStoryboardList(const Json& data, qint64 scriptCopyId) {
    const Json& items = orElse(member(data, "list"), member(data, "storyboards"));
    if (!items.is_array())
        throw FormatException(QStringLiteral("V2 storyboard list must be a list"));
    WorkbenchV2StoryboardList list;
    // Read before the storyboards, because their hashes look up main images here. The index below
    // points into this list, so nothing may be added to it afterwards.
    list.assets = readStoryboardAssets(member(data, "assets"), scriptCopyId);
    list.storyboards.reserve(qsizetype(items.size()));
    // The assets are indexed once for the whole list, not once per storyboard.
    const StoryboardAssetIndex byId = storyboardAssetIndex(list.assets);
    ReferenceHasher hasher;
    // Shared by the prompts of the whole list, where a single read passes none.
    ScriptAssetIdTexts ids;
    for (const Json& item : items) {
        WorkbenchV2Storyboard storyboard = readStoryboard(item, &ids);
        // The same test as in attachLocalReferenceHash, but the hash is filled in place, which
        // saves a copy of the storyboard.
        if (storyboard.resolvedReferenceImagesHash.size() != 64)
            storyboard.resolvedReferenceImagesHash = hasher.hash(storyboard.linkedAssetKeys, byId);
        list.storyboards.append(std::move(storyboard));
    }
    return list;
}

WorkbenchV2Storyboard readStoryboardDetail(const Json& data) {
    const Json& nested = member(data, "storyboard");
    // The empty asset list means that a hash computed here has null for each main image. If the
    // prompt mentions asset 7, the digested text is [{"assetId":7,"mainImageId":null}], whereas a
    // list read that knows image 5 of that asset digests a 5 there.
    return attachLocalReferenceHash(readWorkbenchV2Storyboard(nested.is_object() ? nested : data), {});
}

} // namespace mz
