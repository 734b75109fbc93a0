/*
 * Turns the JSON answers for listing, creating and deleting workbench styles into typed records,
 * and throws InvalidResponseFailure where a checked field doesn't fit. Small field readers sit at
 * the bottom, style and status parsers build on them, and one parser per answer puts the pieces
 * together. A context string travels down with the JSON and grows at each level, so a failure's
 * text names the exact place. Records are filled locally and returned only at the end, so one bad
 * item fails the whole answer and a caller never receives a half-read catalog.
 */
#include "WorkbenchStyleReaders.h"

#include "core/network/FieldReaders.h"
#include "core/result/AppFailure.h"

#include <nlohmann/json.hpp>

namespace mz {

namespace {

// Each context opens the text of its answer's failures; the parsers append list names, indexes and
// nested object names to it.
const QString styleCatalogContext = QStringLiteral("workbench user styles");
const QString styleCreateContext = QStringLiteral("workbench user style create");
const QString styleDeleteContext = QStringLiteral("workbench user style delete");

// The length is passed along because a string_view need not end in a null character.
QString styleReadersKey(std::string_view key) {
    return QString::fromUtf8(key.data(), qsizetype(key.size()));
}

// Joins the three parts as they are, so `what` has to bring its own leading and trailing space:
// "workbench user styles" + " returned invalid list field " + "categories". As it never returns,
// callers can use the value right after their check without an else branch.
[[noreturn]] void styleReadersFail(const QString& context, const char* what, std::string_view key) {
    throw InvalidResponseFailure(context + QLatin1String(what) + styleReadersKey(key));
}

// The shared readers hand back copies; these read lists and objects in place, with the same failure texts.
const Json& styleReadersList(const Json& object, std::string_view key, const QString& context) {
    // The type has to be checked before anyone loops: size() of a JSON null is 0, so a null would
    // otherwise pass for an empty list. The returned reference is valid only as long as the parsed
    // document lives.
    const Json& value = jsonField(object, key);
    if (!value.is_array())
        styleReadersFail(context, " returned invalid list field ", key);
    return value;
}

const Json& styleReadersObject(const Json& object, std::string_view key, const QString& context) {
    const Json& value = jsonField(object, key);
    if (!value.is_object())
        styleReadersFail(context, " returned invalid object field ", key);
    return value;
}

// Accepts 0, unlike the ids, which go through requirePositiveIntField. A fraction such as 1.5 is
// not an integer to the JSON library and is refused.
qint64 readNonNegativeIntField(const Json& object, std::string_view key, const QString& context) {
    const Json& value = jsonField(object, key);
    // An unsigned value above the qint64 range, such as 9223372036854775808, turns negative in the
    // conversion and is therefore refused here as well.
    if (!value.is_number_integer() || value.get<qint64>() < 0)
        styleReadersFail(context, " returned invalid non-negative ", key);
    return value.get<qint64>();
}

// Strict on type: 0, 1 or "true" fail instead of being converted.
bool readBoolField(const Json& object, std::string_view key, const QString& context) {
    const Json& value = jsonField(object, key);
    if (!value.is_boolean())
        styleReadersFail(context, " returned invalid boolean ", key);
    return value.get<bool>();
}

// The trimmed text is what gets checked and returned, so "  Ink " is read as "Ink" and "   "
// fails.
QString readNonBlankStringField(const Json& object, std::string_view key, const QString& context) {
    const QString text = requireStringField(object, key, context).trimmed();
    if (text.isEmpty())
        styleReadersFail(context, " returned blank ", key);
    return text;
}

// Null and blank text both mean "no value", so callers have a single absent case to handle. A
// value of another type, such as a number, is still a failure and not an absence.
std::optional<QString> readOptionalNonBlankStringField(const Json& object, std::string_view key,
                                                       const QString& context) {
    const Json& value = jsonField(object, key);
    if (value.is_null())
        return std::nullopt;
    if (!value.is_string())
        styleReadersFail(context, " returned invalid ", key);
    const QString text = QString::fromStdString(value.get<std::string>()).trimmed();
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

// Builds the path part of a context; nested calls give texts such as "workbench user styles
// categories[0] styles[2]".
QString styleReadersIndexed(const QString& context, std::size_t index) {
    return context + QLatin1Char('[') + QString::number(index) + QLatin1Char(']');
}

// Item `index` of a list: a JSON object, else the object reader's failure for the key "value".
const Json& styleReadersItem(const Json& list, std::size_t index, const QString& itemContext) {
    // Indexing a const JSON array is not range-checked, so callers keep `index` below list.size().
    const Json& item = list[index];
    if (!item.is_object())
        styleReadersFail(itemContext, " returned invalid object field ", "value");
    return item;
}

// Guards the parsers against being handed the other sort of style, which matters for the lists
// that are read without first looking at "kind".
void expectKind(const Json& object, const QString& context, const char* expected) {
    const QString kind = requireStringField(object, "kind", context);
    if (kind != QLatin1String(expected))
        throw InvalidResponseFailure(context + QStringLiteral(" returned unexpected kind ") + kind);
}

// The fields every category form shares, read after its styles.
void readCategoryHead(const Json& object, const QString& context, WorkbenchStyleCategory& category) {
    category.categoryId = requirePositiveIntField(object, "categoryId", context);
    category.categoryName = readNonBlankStringField(object, "categoryName", context);
    category.isDefault = readBoolField(object, "isDefault", context);
    category.sort = readNonNegativeIntField(object, "sort", context);
}

// "categories": presets by category, custom styles into `customStyles`.
QList<WorkbenchStyleCategory> parseStyleCategories(const Json& data, QList<WorkbenchCustomStyle>& customStyles) {
    const Json& list = styleReadersList(data, "categories", styleCatalogContext);
    const QString listContext = styleCatalogContext + QStringLiteral(" categories");
    QList<WorkbenchStyleCategory> categories;
    for (std::size_t i = 0; i < list.size(); ++i) {
        const QString context = styleReadersIndexed(listContext, i);
        const Json& object = styleReadersItem(list, i, context);
        const Json& styles = styleReadersList(object, "styles", context);
        // A fresh record for each round, since it is moved into the result at the end of the loop.
        WorkbenchStyleCategory category;
        for (std::size_t s = 0; s < styles.size(); ++s) {
            const QString styleContext = styleReadersIndexed(context + QStringLiteral(" styles"), s);
            const Json& style = styleReadersItem(styles, s, styleContext);
            // "kind" picks the parser, and an unknown word fails the catalog instead of dropping
            // the style silently.
            const QString kind = requireStringField(style, "kind", styleContext);
            if (kind == QLatin1String("preset"))
                category.presets.append(parsePresetStyle(style, styleContext));
            else if (kind == QLatin1String("custom"))
                customStyles.append(parseCustomStyle(style, styleContext));
            else
                throw InvalidResponseFailure(styleContext + QStringLiteral(" returned unsupported kind ") + kind);
        }
        // Runs after the styles, so when both a style and the category's own fields are bad, the
        // style is the one reported.
        readCategoryHead(object, context, category);
        categories.append(std::move(category));
    }
    return categories;
}

// The form whose categories hold presets only. Each item goes straight to parsePresetStyle, whose
// kind check refuses a custom style here.
QList<WorkbenchStyleCategory> parsePresetCategories(const Json& data) {
    const Json& list = styleReadersList(data, "presetCategories", styleCatalogContext);
    const QString listContext = styleCatalogContext + QStringLiteral(" presetCategories");
    QList<WorkbenchStyleCategory> categories;
    for (std::size_t i = 0; i < list.size(); ++i) {
        const QString context = styleReadersIndexed(listContext, i);
        const Json& object = styleReadersItem(list, i, context);
        const Json& presets = styleReadersList(object, "presets", context);
        WorkbenchStyleCategory category;
        for (std::size_t p = 0; p < presets.size(); ++p) {
            const QString presetContext = styleReadersIndexed(context + QStringLiteral(" presets"), p);
            category.presets.append(parsePresetStyle(styleReadersItem(presets, p, presetContext), presetContext));
        }
        readCategoryHead(object, context, category);
        categories.append(std::move(category));
    }
    return categories;
}

// Reads a flat list with one parser per item. T appears only in the result, so callers must name
// it; Parse is deduced and is called with the item and its indexed context.
template <class T, class Parse> QList<T> styleReadersItems(const Json& data, const char* key, Parse parse) {
    const Json& list = styleReadersList(data, key, styleCatalogContext);
    const QString listContext = styleCatalogContext + QLatin1Char(' ') + QLatin1String(key);
    QList<T> out;
    for (std::size_t i = 0; i < list.size(); ++i) {
        const QString context = styleReadersIndexed(listContext, i);
        out.append(parse(styleReadersItem(list, i, context), context));
    }
    return out;
}

// Zero `unitPoints` is accepted. Whether the default flags agree across the list is checked by
// parseWorkbenchStyleCatalog, as one option alone can't tell.
ImageModelOption parseImageModelOption(const Json& object, const QString& context) {
    ImageModelOption option;
    option.imageModelId = requirePositiveIntField(object, "imageModelId", context);
    option.name = readNonBlankStringField(object, "name", context);
    option.unitPoints = readNonNegativeIntField(object, "unitPoints", context);
    option.isDefault = readBoolField(object, "isDefault", context);
    return option;
}

} // namespace

// The type name followed by the wire word, as in "WorkbenchStyleTaskStatus.running".
QString toString(WorkbenchStyleTaskStatus status) {
    return QStringLiteral("WorkbenchStyleTaskStatus.") + wireName(status);
}

// The only place that spells the status words; parseStyleTaskStatus compares against them, so a
// change here also changes what is accepted from the service.
QString wireName(WorkbenchStyleTaskStatus status) {
    switch (status) {
    case WorkbenchStyleTaskStatus::none:
        return QStringLiteral("none");
    case WorkbenchStyleTaskStatus::queued:
        return QStringLiteral("queued");
    case WorkbenchStyleTaskStatus::running:
        return QStringLiteral("running");
    case WorkbenchStyleTaskStatus::succeeded:
        return QStringLiteral("succeeded");
    case WorkbenchStyleTaskStatus::failed:
        return QStringLiteral("failed");
    }
    // Reached only by a value outside the listed enumerators, for example one made by a cast.
    return QStringLiteral("none");
}

// An empty `allowed` admits every known status. A known status outside a non-empty list is
// reported as unexpected, an unknown word as unsupported. The match is exact, so "Running" is
// unsupported.
WorkbenchStyleTaskStatus parseStyleTaskStatus(const Json& object, const QString& context,
                                              const QList<WorkbenchStyleTaskStatus>& allowed) {
    const Json& value = jsonField(object, "taskStatus");
    if (!value.is_string())
        throw InvalidResponseFailure(context + QStringLiteral(" returned invalid taskStatus"));
    const QString text = QString::fromStdString(value.get<std::string>());
    // A new status has to be added here as well as in wireName; otherwise its word is refused as
    // unsupported.
    static const WorkbenchStyleTaskStatus all[] = {
        WorkbenchStyleTaskStatus::none, WorkbenchStyleTaskStatus::queued, WorkbenchStyleTaskStatus::running,
        WorkbenchStyleTaskStatus::succeeded, WorkbenchStyleTaskStatus::failed};
    for (const WorkbenchStyleTaskStatus status : all) {
        if (wireName(status) != text)
            continue;
        if (!allowed.isEmpty() && !allowed.contains(status))
            throw InvalidResponseFailure(context + QStringLiteral(" returned unexpected taskStatus ") + text);
        return status;
    }
    throw InvalidResponseFailure(context + QStringLiteral(" returned unsupported taskStatus ") + text);
}

WorkbenchPresetStyle parsePresetStyle(const Json& object, const QString& context) {
    expectKind(object, context, "preset");
    WorkbenchPresetStyle style;
    style.styleId = requirePositiveIntField(object, "styleId", context);
    style.name = readNonBlankStringField(object, "name", context);
    // Taken without trimming or a blank check of its own, unlike the name.
    style.prompt = requireStringField(object, "prompt", context);
    style.categoryId = requirePositiveIntField(object, "categoryId", context);
    style.referenceImageUrl = readOptionalNonBlankStringField(object, "referenceImageUrl", context);
    return style;
}

WorkbenchCustomStyle parseCustomStyle(const Json& object, const QString& context) {
    expectKind(object, context, "custom");
    WorkbenchCustomStyle style;
    style.styleId = requirePositiveIntField(object, "styleId", context);
    style.name = readNonBlankStringField(object, "name", context);
    style.prompt = requireStringField(object, "prompt", context);
    style.referenceImageUrl = readOptionalNonBlankStringField(object, "referenceImageUrl", context);
    style.generatedImageUrl = readOptionalNonBlankStringField(object, "generatedImageUrl", context);
    // The generated image's address is read independently of this status; no combination of the
    // two is refused here.
    style.taskStatus = parseStyleTaskStatus(object, context);
    style.createdAt = requirePositiveIntField(object, "createdAt", context);
    style.updatedAt = requirePositiveIntField(object, "updatedAt", context);
    return style;
}

// Accepts three forms of the catalog: "categories" with mixed styles, "presetCategories" with
// presets only, or a flat "presets" list. The first one present in that order wins. `presets` is
// filled in all three, while `categories` stays empty for the flat form.
WorkbenchStyleCatalog parseWorkbenchStyleCatalog(const Json& data) {
    WorkbenchStyleCatalog catalog;
    const bool grouped = data.contains("categories");
    const bool presetGrouped = !grouped && data.contains("presetCategories");
    if (grouped)
        catalog.categories = parseStyleCategories(data, catalog.customStyles);
    else if (presetGrouped)
        catalog.categories = parsePresetCategories(data);
    if (grouped || presetGrouped) {
        // Flattens in category order: categories with 2 and 3 presets give a list of 5, the first
        // category's two in front.
        for (const WorkbenchStyleCategory& category : catalog.categories)
            catalog.presets.append(category.presets);
    } else {
        catalog.presets = styleReadersItems<WorkbenchPresetStyle>(data, "presets", parsePresetStyle);
    }
    // In the grouped form the custom styles were already collected from the categories, and
    // reading a separate list would replace them.
    if (!grouped)
        catalog.customStyles = styleReadersItems<WorkbenchCustomStyle>(data, "customStyles", parseCustomStyle);

    const QString limitContext = styleCatalogContext + QStringLiteral(" limit");
    const Json& limit = styleReadersObject(data, "limit", styleCatalogContext);
    catalog.limit.max = requirePositiveIntField(limit, "max", limitContext);
    // `used` may be 0 while `max` has to be positive; the two are not compared with each other.
    catalog.limit.used = readNonNegativeIntField(limit, "used", limitContext);

    catalog.imageModelOptions = styleReadersItems<ImageModelOption>(data, "imageModelOptions", parseImageModelOption);
    // An empty list of models is accepted, but a non-empty one must flag exactly one default. Two
    // options both flagged count 2 and fail, and so do two with none flagged.
    if (!catalog.imageModelOptions.isEmpty()) {
        qsizetype defaults = 0;
        for (const ImageModelOption& option : catalog.imageModelOptions)
            defaults += option.isDefault ? 1 : 0;
        if (defaults != 1)
            throw InvalidResponseFailure(styleCatalogContext +
                                         QStringLiteral(" returned an invalid default image model list"));
    }
    return catalog;
}

WorkbenchStyleCreation parseStyleCreation(const Json& data) {
    WorkbenchStyleCreation creation;
    const Json& style = styleReadersObject(data, "style", styleCreateContext);
    creation.style = parseCustomStyle(style, styleCreateContext + QStringLiteral(" style"));
    // Null means the style was created without a reference task, so `referenceTask` stays unset
    // and the creation is complete as it is.
    if (jsonField(data, "referenceTask").is_null())
        return creation;
    const QString taskContext = styleCreateContext + QStringLiteral(" referenceTask");
    const Json& task = styleReadersObject(data, "referenceTask", styleCreateContext);
    const QString taskType = requireStringField(task, "taskType", taskContext);
    if (taskType != QLatin1String("style_reference_generation"))
        throw InvalidResponseFailure(styleCreateContext + QStringLiteral(" returned unsupported reference task type ") +
                                     taskType);
    StyleReferenceTask reference;
    reference.taskId = requirePositiveIntField(task, "taskId", taskContext);
    // A task just accepted can only be waiting or running, so "succeeded", "failed" or "none"
    // fails the answer here.
    reference.taskStatus =
        parseStyleTaskStatus(task, taskContext, {WorkbenchStyleTaskStatus::queued, WorkbenchStyleTaskStatus::running});
    reference.styleId = requirePositiveIntField(task, "styleId", taskContext);
    reference.quotedCredits = readNonNegativeIntField(task, "quotedCredits", taskContext);
    reference.frozenCredits = readNonNegativeIntField(task, "frozenCredits", taskContext);
    creation.referenceTask = reference;
    return creation;
}

// Only a literal true counts as confirmation; false and values of other types give the same
// failure. The id in the result is the one the service sent back, and it is read only after that.
WorkbenchStyleDeletion parseStyleDeletion(const Json& data) {
    const Json& deleted = jsonField(data, "deleted");
    if (!deleted.is_boolean() || !deleted.get<bool>())
        throw InvalidResponseFailure(styleDeleteContext + QStringLiteral(" did not confirm deletion"));
    return WorkbenchStyleDeletion{requirePositiveIntField(data, "styleId", styleDeleteContext)};
}

} // namespace mz
