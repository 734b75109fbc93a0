#pragma once

#include "features/workbench/core/model/AssetStepRecords.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace mz {

class AssetsStepMobileModel;
class KeyedListModel;
class StoryboardScriptSectionModel;

// The wide page's result board over the rows the narrow page's model keeps for the same bundle: the three kind
// sections in board order (characters, scenes, props), and what a card's edit and delete do. The edit opens the
// asset's detail dialog; the delete asks first and deletes only when confirmed while the board is still shown.
class AssetsResultBoardModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the step host")
    Q_MOC_INCLUDE("design/KeyedListModel.h")
    Q_MOC_INCLUDE("features/workbench/assets/ui/AssetsStepMobileModel.h")
    Q_MOC_INCLUDE("features/workbench/widgets/shots/StoryboardScriptSectionModel.h")
    // One row per kind: kind, title, elementKey, count, regenerateLabel, canRegenerate and assets (the kind's rows).
    Q_PROPERTY(mz::KeyedListModel* sections READ sections CONSTANT)
    // The rows' owner: its kind lists, its add-asset dialog, its full-screen preview and its queue cancel.
    Q_PROPERTY(mz::AssetsStepMobileModel* rows READ rows CONSTANT)
    // The shot script section at the board's foot, over the same bundle's episodes and shot actions.
    Q_PROPERTY(mz::StoryboardScriptSectionModel* shotScript READ shotScript CONSTANT)
    Q_PROPERTY(bool editable READ editable NOTIFY changed)
    // Whether the board is on screen (set by the board): a confirmation answered once it is gone deletes nothing.
    Q_PROPERTY(bool shown READ shown WRITE setShown NOTIFY shownChanged)
    Q_PROPERTY(bool deleteConfirmOpen READ deleteConfirmOpen NOTIFY deleteConfirmChanged)
    Q_PROPERTY(QString deleteConfirmTitle READ deleteConfirmTitle CONSTANT)
    Q_PROPERTY(QString deleteConfirmMessage READ deleteConfirmMessage NOTIFY deleteConfirmChanged)
    Q_PROPERTY(QString deleteConfirmLabel READ deleteConfirmLabel CONSTANT)

public:
    explicit AssetsResultBoardModel(AssetsStepMobileModel* rows, QObject* parent = nullptr);
    ~AssetsResultBoardModel() override;

    KeyedListModel* sections() const { return m_sections; }
    AssetsStepMobileModel* rows() const { return m_rows; }
    StoryboardScriptSectionModel* shotScript() const { return m_shotScript; }
    bool editable() const;
    bool shown() const { return m_shown; }
    void setShown(bool shown);
    bool deleteConfirmOpen() const { return m_deleting.has_value(); }
    QString deleteConfirmTitle() const;
    QString deleteConfirmMessage() const;
    QString deleteConfirmLabel() const;

    // Opens the asset's detail dialog over the context item.
    Q_INVOKABLE void openDetail(const QString& assetId, QObject* dialogContext);
    // Asks whether to delete the asset (while the step may be edited and a delete action is set); a question still
    // open counts as declined.
    Q_INVOKABLE void askDelete(const QString& assetId);
    // The confirmation's answer: only true, with the board still shown and the step still editable, deletes.
    Q_INVOKABLE void answerDelete(bool confirmed);

signals:
    void changed();
    void shownChanged();
    void deleteConfirmChanged();

private:
    void rebuildSections();

    QPointer<AssetsStepMobileModel> m_rows;
    KeyedListModel* m_sections;
    StoryboardScriptSectionModel* m_shotScript;
    bool m_shown = false;
    std::optional<WorkbenchV2Asset> m_deleting;
};

} // namespace mz
