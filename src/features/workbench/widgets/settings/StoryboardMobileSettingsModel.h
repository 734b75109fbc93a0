#pragma once

#include "design/KeyedListModel.h"
#include "features/workbench/core/model/AssetStepRecords.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

namespace mz {

// The narrow storyboard settings sheet ("分镜生成设置"): six ratio tiles, the style row and the custom style entry.
// It keeps no state of its own: a ratio tap applies at once, the style goes through the gallery, and "保存设置" only
// closes the sheet.
class StoryboardMobileSettingsModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the storyboard step")
    // Rows keyed by the ratio value: value, label, selected, frameWidth, frameHeight, accessibleName.
    Q_PROPERTY(mz::KeyedListModel* ratios READ ratios CONSTANT)
    Q_PROPERTY(bool loadFailed READ loadFailed NOTIFY changed)
    Q_PROPERTY(QString styleName READ styleName NOTIFY changed)
    Q_PROPERTY(QString styleSubtitle READ styleSubtitle NOTIFY changed)
    Q_PROPERTY(QString styleImageUrl READ styleImageUrl NOTIFY changed)
    Q_PROPERTY(QString styleAccessibleName READ styleAccessibleName NOTIFY changed)

public:
    struct Handlers {
        std::function<void(const QString& ratio)> selectRatio;
        std::function<void()> openStyleGallery;
        std::function<void()> retry;
        std::function<void()> createCustomStyle;
        std::function<void()> close;
    };

    explicit StoryboardMobileSettingsModel(QObject* parent = nullptr);

    void setInputs(const QString& aspectRatio, const std::optional<SelectedStyle>& style, bool loadFailed);
    void setHandlers(Handlers handlers) { m_handlers = std::move(handlers); }

    KeyedListModel* ratios() const { return m_ratios; }
    bool loadFailed() const { return m_loadFailed; }
    QString styleName() const;
    QString styleSubtitle() const;
    QString styleImageUrl() const;
    QString styleAccessibleName() const;

    Q_INVOKABLE void chooseRatio(const QString& value);
    Q_INVOKABLE void openStyleGallery();
    Q_INVOKABLE void retry();
    Q_INVOKABLE void createCustomStyle();
    Q_INVOKABLE void save();

signals:
    void changed();

private:
    KeyedListModel* m_ratios;
    std::optional<SelectedStyle> m_style;
    bool m_loadFailed = false;
    Handlers m_handlers;
};

} // namespace mz
