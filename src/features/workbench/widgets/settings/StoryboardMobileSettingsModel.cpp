/*
 * Presents the ratio and style it is given and passes each user action on to a handler.
 * setInputs() is the one way in: it rebuilds the ratio rows, stores the style and failure flag,
 * then emits changed() for the derived texts. The actions change nothing here, so a new choice
 * shows only once the owner calls setInputs() again.
 */
#include "features/workbench/widgets/settings/StoryboardMobileSettingsModel.h"

#include "features/workbench/widgets/settings/StoryboardSettingsRules.h"

#include <QUrl>

namespace mz {

StoryboardMobileSettingsModel::StoryboardMobileSettingsModel(QObject* parent)
    : QObject(parent), m_ratios(new KeyedListModel(
                           {"value", "label", "selected", "frameWidth", "frameHeight", "accessibleName"}, this)) {
    // Fills the tiles before the owner's first inputs, with "9:16" selected and no style.
    setInputs(QStringLiteral("9:16"), std::nullopt, false);
}

void StoryboardMobileSettingsModel::setInputs(const QString& aspectRatio, const std::optional<SelectedStyle>& style,
                                              bool loadFailed) {
    QList<KeyedListModel::Row> rows;
    for (const AspectRatioOption& option : aspectRatioOptions()) {
        const QSize frame = aspectRatioTileFrame(option.value);
        // The cells follow the order of the role names given in the constructor, and the ratio is
        // the row key. For "16:9" the frame cells are 38 and 18. A ratio outside the options
        // leaves every tile unselected.
        rows.append({option.value,
                     {option.value, option.label, option.value == aspectRatio, frame.width(), frame.height(),
                      QStringLiteral("选择 ") + option.value + QStringLiteral(" 画面比例")}});
    }
    m_ratios->apply(std::move(rows));
    m_style = style;
    m_loadFailed = loadFailed;
    emit changed();
}

QString StoryboardMobileSettingsModel::styleName() const {
    return m_style && !m_style->name.isEmpty() ? m_style->name : QString();
}

QString StoryboardMobileSettingsModel::styleSubtitle() const {
    const QString name = styleName();
    return name.isEmpty() ? QStringLiteral("选择画面风格") : name;
}

QString StoryboardMobileSettingsModel::styleImageUrl() const {
    if (!m_style)
        return {};
    const QUrl url(m_style->imageUrl);
    const QString scheme = url.scheme().toLower();
    // Only web images or the app's own pictures reach the image element.
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https") || m_style->imageUrl.startsWith(u"assets/"))
        return m_style->imageUrl;
    return {};
}

QString StoryboardMobileSettingsModel::styleAccessibleName() const {
    const QString name = styleName();
    return name.isEmpty() ? QStringLiteral("选择画面风格") : QStringLiteral("选择画面风格 ") + name;
}

void StoryboardMobileSettingsModel::chooseRatio(const QString& value) {
    // Calling an empty std::function throws, so an action without a handler does nothing; the same
    // holds for the actions below.
    if (m_handlers.selectRatio)
        m_handlers.selectRatio(value);
}

void StoryboardMobileSettingsModel::openStyleGallery() {
    if (m_handlers.openStyleGallery)
        m_handlers.openStyleGallery();
}

void StoryboardMobileSettingsModel::retry() {
    if (m_handlers.retry)
        m_handlers.retry();
}

void StoryboardMobileSettingsModel::createCustomStyle() {
    if (m_handlers.createCustomStyle)
        m_handlers.createCustomStyle();
}

void StoryboardMobileSettingsModel::save() {
    if (m_handlers.close)
        m_handlers.close();
}

} // namespace mz
