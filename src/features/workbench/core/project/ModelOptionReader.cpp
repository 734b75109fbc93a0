/*
 * Turns the catalogue's JSON into WorkbenchModelOptions, or throws at the first defect, so no
 * partly read catalogue gets out. readWorkbenchModelOptions() reads the three families through
 * readFamily() and readOption(), checks the rules that span models, then reads the defaults. A
 * context string is passed down and extended on the way, so that a failure deep in a list still
 * names its record. Texts are trimmed and repeated list values dropped, keeping the order of first
 * appearance.
 */
#include "ModelOptionReader.h"

#include "core/network/FieldReaders.h"
#include "core/result/AppFailure.h"

#include <nlohmann/json.hpp>

#include <limits>
#include <string>

namespace mz {

namespace {

enum class Family { text, image, video };

const QString optionsContext = QStringLiteral("workbench model options");

[[noreturn]] void fail(const QString& message) {
    throw InvalidResponseFailure(message);
}

// Accepts JSON integers only: 5 is read, while 5.0, "5" and null give nullopt, which the callers
// turn into a failure.
std::optional<qint64> integerOf(const Json& value) {
    // Has to come before the signed test, because is_number_integer() is also true for unsigned
    // values and one above the qint64 maximum would be converted to a wrong number.
    if (value.is_number_unsigned()) {
        const auto number = value.get<std::uint64_t>();
        if (number > static_cast<std::uint64_t>(std::numeric_limits<qint64>::max()))
            return std::nullopt;
        return static_cast<qint64>(number);
    }
    if (value.is_number_integer())
        return value.get<std::int64_t>();
    return std::nullopt;
}

QString blankChecked(const Json& object, const char* key, const QString& context) {
    // The test is made on the trimmed text, and that text is returned: " Pro " becomes "Pro", and
    // a field of spaces fails.
    const QString text = requireStringField(object, key, context).trimmed();
    if (text.isEmpty())
        fail(context + QStringLiteral(" returned blank field ") + QLatin1String(key));
    return text;
}

// Requires at least one duration, each from 1 to the int maximum. [5, 10, 5] gives [5, 10]; [5, 0]
// fails as a whole instead of losing the 0.
QList<int> readDurations(const Json& entry, const QString& context) {
    const Json list = requireListField(entry, "durations", context);
    const QString listContext = context + QStringLiteral(" durations");
    QList<int> durations;
    for (const Json& value : list) {
        const std::optional<qint64> number = integerOf(value);
        // The range is checked on the 64-bit value, before the casts to int below could cut it.
        if (!number || *number < 1 || *number > std::numeric_limits<int>::max())
            fail(listContext + QStringLiteral(" returned an invalid value"));
        if (!durations.contains(int(*number)))
            durations.append(int(*number));
    }
    if (durations.isEmpty())
        fail(listContext + QStringLiteral(" returned no supported value"));
    return durations;
}

// Unlike durations, an empty list is accepted here: a model without ratios or qualities is still
// read, and offersRatioAndQuality() tells it apart later. A blank or non-text element fails the
// catalogue.
QStringList readTexts(const Json& entry, const char* key, const QString& context) {
    const QString listContext = context + QLatin1Char(' ') + QLatin1String(key);
    const Json& list = jsonField(entry, key);
    if (!list.is_array())
        fail(listContext + QStringLiteral(" returned an invalid value"));
    QStringList texts;
    for (const Json& value : list) {
        if (!value.is_string())
            fail(listContext + QStringLiteral(" returned an invalid value"));
        const QString text = QString::fromStdString(value.get<std::string>()).trimmed();
        if (text.isEmpty())
            fail(listContext + QStringLiteral(" returned an invalid value"));
        if (!texts.contains(text))
            texts.append(text);
    }
    return texts;
}

// Zero points and an empty object are valid; a negative or fractional value fails. Keys are
// compared after trimming, so of two keys that differ only in outer spaces the one visited later
// replaces the other.
QMap<QString, qint64> readPoints(const Json& entry, const QString& context) {
    const Json& points = jsonField(entry, "points");
    if (!points.is_object())
        fail(context + QStringLiteral(" returned invalid points"));
    QMap<QString, qint64> map;
    for (auto it = points.begin(); it != points.end(); ++it) {
        const QString key = QString::fromStdString(it.key()).trimmed();
        const std::optional<qint64> value = integerOf(it.value());
        if (key.isEmpty() || !value || *value < 0)
            fail(context + QStringLiteral(" returned invalid points"));
        map.insert(key, *value);
    }
    return map;
}

WorkbenchModelOption readOption(const Json& entry, Family family, const QString& context) {
    if (!entry.is_object())
        fail(context + QStringLiteral(" returned invalid object field value"));
    WorkbenchModelOption option;
    // Only video entries must carry durations. For the other families the list stays empty and
    // defaultDuration unset, whatever the entry holds.
    if (family == Family::video) {
        option.durations = readDurations(entry, context);
        const std::optional<qint64> defaultDuration = integerOf(jsonField(entry, "defaultDuration"));
        if (!defaultDuration || *defaultDuration < 1 || !option.durations.contains(int(*defaultDuration)))
            fail(context + QStringLiteral(" returned a defaultDuration outside durations"));
        option.defaultDuration = int(*defaultDuration);
    }
    option.modelId = requirePositiveIntField(entry, "modelId", context);
    option.name = blankChecked(entry, "name", context);
    option.points = readPoints(entry, context);
    // Text models keep both lists empty, so offersRatioAndQuality() is false for them.
    if (family != Family::text) {
        option.aspectRatios = readTexts(entry, "aspectRatios", context);
        option.qualities = readTexts(entry, "qualities", context);
    }
    return option;
}

QList<WorkbenchModelOption> readFamily(const Json& data, const char* key, Family family) {
    const Json list = requireListField(data, key, optionsContext);
    QList<WorkbenchModelOption> options;
    int index = 0;
    for (const Json& entry : list) {
        // The index counts from 0 in the order received, so the third video entry is named
        // "workbench model options videoModels[2]".
        const QString context = QStringLiteral("%1 %2[%3]").arg(optionsContext, QLatin1String(key)).arg(index++);
        options.append(readOption(entry, family, context));
    }
    return options;
}

} // namespace

// Reads families before defaults, so a defect in a model is reported ahead of one in the defaults.
// The default ids, ratio, resolution and duration are not matched against the models here; a
// caller cannot conclude from a successful read that a default names a listed model.
WorkbenchModelOptions readWorkbenchModelOptions(const Json& data) {
    const Json defaults = requireObjectField(data, "defaults", optionsContext);
    WorkbenchModelOptions options;
    options.textModels = readFamily(data, "textModels", Family::text);
    options.imageModels = readFamily(data, "imageModels", Family::image);
    options.videoModels = readFamily(data, "videoModels", Family::video);
    if (options.textModels.isEmpty() || options.imageModels.isEmpty() || options.videoModels.isEmpty())
        fail(QStringLiteral("workbench model options returned an empty required model family"));
    // Settings need a ratio and a quality of their video model: a catalogue without such a model offers nothing
    // that can be chosen.
    bool selectableVideo = false;
    // One suitable model is enough: with two video models of which one has no qualities, the
    // catalogue passes and keeps both.
    for (const WorkbenchModelOption& option : options.videoModels)
        selectableVideo = selectableVideo || option.offersRatioAndQuality();
    if (!selectableVideo)
        fail(QStringLiteral("workbench model options returned no video model with ratios and qualities"));

    const QString context = QStringLiteral("workbench model options defaults");
    WorkbenchModelDefaults& read = options.defaults;
    read.textModelId = requirePositiveIntField(defaults, "textModelId", context);
    read.imageModelId = requirePositiveIntField(defaults, "imageModelId", context);
    read.videoModelId = requirePositiveIntField(defaults, "videoModelId", context);
    read.videoRatio = blankChecked(defaults, "videoRatio", context);
    read.videoResolution = blankChecked(defaults, "videoResolution", context);
    const qint64 duration = requirePositiveIntField(defaults, "videoDuration", context);
    // The field is read as 64 bits but stored as int, so 2147483648 fails here instead of being
    // cut by the cast below.
    if (duration > std::numeric_limits<int>::max())
        fail(context + QStringLiteral(" returned invalid positive integer field videoDuration"));
    read.videoDuration = int(duration);
    // The one default that may be missing; styleId then stays empty.
    read.styleId = optionalPositiveIntField(defaults, "styleId", context);
    return options;
}

} // namespace mz
