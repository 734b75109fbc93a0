/*
 * Turns a loaded style catalog into the ordered sections of the style gallery and answers two
 * small lookups on styles. Presets and custom styles first become the same item type, numbered by
 * their place in their own list. A catalog without categories yields one section from its flat
 * preset list; otherwise the categories are sorted and become the sections. Either way the result
 * holds a section for custom styles, even when the user has none. The functions keep no state and
 * copy what they need out of the catalog.
 */
#include "WorkbenchStyleRecords.h"

#include <algorithm>

namespace mz {

namespace {

VisualStyle styleGalleryPresetItem(const WorkbenchPresetStyle& preset, int position) {
    VisualStyle item;
    item.styleId = preset.styleId;
    item.name = preset.name;
    item.imageUrl = preset.referenceImageUrl.value_or(QString());
    item.prompt = preset.prompt;
    item.position = position;
    return item;
}

VisualStyle styleGalleryCustomItem(const WorkbenchCustomStyle& style, int position) {
    VisualStyle item;
    item.styleId = style.styleId;
    item.name = style.name;
    // A generated image wins as soon as it is present, even over a given reference image; with
    // neither, the url is an empty string.
    item.imageUrl = style.generatedImageUrl ? *style.generatedImageUrl : style.referenceImageUrl.value_or(QString());
    item.prompt = style.prompt;
    item.position = position;
    item.taskStatus = wireName(style.taskStatus);
    item.isCustom = true;
    return item;
}

QList<VisualStyle> styleGalleryPresetItems(const QList<WorkbenchPresetStyle>& presets) {
    QList<VisualStyle> items;
    items.reserve(presets.size());
    // The list's size before the append is the new item's position, so three presets get 0, 1 and
    // 2.
    for (const WorkbenchPresetStyle& preset : presets)
        items.append(styleGalleryPresetItem(preset, int(items.size())));
    return items;
}

QList<VisualStyle> styleGalleryCustomItems(const QList<WorkbenchCustomStyle>& styles) {
    QList<VisualStyle> items;
    items.reserve(styles.size());
    for (const WorkbenchCustomStyle& style : styles)
        items.append(styleGalleryCustomItem(style, int(items.size())));
    return items;
}

StyleCategory styleGalleryCustomSection(const WorkbenchStyleCatalog& catalog) {
    // This section is the default only when there is nothing else to open on: no categories and no
    // presets. Its place comes from being appended last, not from the 1000, which is never
    // compared here.
    return StyleCategory{0, customStyleCategoryName, 1000, catalog.categories.isEmpty() && catalog.presets.isEmpty(),
                         styleGalleryCustomItems(catalog.customStyles)};
}

} // namespace

QList<StyleCategory> buildStyleGallerySections(const WorkbenchStyleCatalog& catalog) {
    QList<StyleCategory> sections;
    if (catalog.categories.isEmpty()) {
        if (!catalog.presets.isEmpty())
            sections.append(StyleCategory{catalog.presets.first().categoryId, QStringLiteral("常用"), 1, true,
                                          styleGalleryPresetItems(catalog.presets)});
        sections.append(styleGalleryCustomSection(catalog));
        return sections;
    }
    // Pointers are sorted instead of copies of the categories; they stay valid because the catalog
    // outlives this call and is not changed.
    QList<const WorkbenchStyleCategory*> ordered;
    ordered.reserve(catalog.categories.size());
    for (const WorkbenchStyleCategory& category : catalog.categories)
        ordered.append(&category);
    // Lower sort first, then lower id: (sort 2, id 5), (sort 1, id 9), (sort 2, id 3) come out as
    // ids 9, 3, 5.
    std::stable_sort(ordered.begin(), ordered.end(), [](const auto* a, const auto* b) {
        return a->sort != b->sort ? a->sort < b->sort : a->categoryId < b->categoryId;
    });
    bool hasCustomCategory = false;
    for (const WorkbenchStyleCategory* category : ordered) {
        // A category is known as the custom one by its name alone; it is filled from the user's
        // styles, and its own preset list is not read.
        const bool custom = category->categoryName == customStyleCategoryName;
        hasCustomCategory = hasCustomCategory || custom;
        sections.append(StyleCategory{category->categoryId, category->categoryName, category->sort, category->isDefault,
                                      custom ? styleGalleryCustomItems(catalog.customStyles)
                                             : styleGalleryPresetItems(category->presets)});
    }
    if (!hasCustomCategory)
        sections.append(styleGalleryCustomSection(catalog));
    return sections;
}

SelectedStyle selectedStyleOf(const StyleCategory& section, const VisualStyle& item) {
    return SelectedStyle{QString::number(item.styleId), item.name, section.title, item.imageUrl};
}

// Presets are searched before custom styles, so a preset wins when both carry the id. A match with
// an empty name does not end the search, and the answer is empty when no named style has the id.
std::optional<QString> catalogStyleName(const WorkbenchStyleCatalog& catalog, qint64 styleId) {
    for (const WorkbenchPresetStyle& preset : catalog.presets)
        if (preset.styleId == styleId && !preset.name.isEmpty())
            return preset.name;
    for (const WorkbenchCustomStyle& custom : catalog.customStyles)
        if (custom.styleId == styleId && !custom.name.isEmpty())
            return custom.name;
    return std::nullopt;
}

} // namespace mz
