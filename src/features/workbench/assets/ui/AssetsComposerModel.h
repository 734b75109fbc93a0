#pragma once

#include "PendingConfirmation.h"

#include "core/async/ListenerHandle.h"
#include "core/scope/Scope.h"
#include "features/workbench/assets/styles/WorkbenchStyleRecords.h"
#include "features/workbench/core/api/WorkbenchStepViews.h"

#include <QObject>
#include <QPointer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace mz {

class DraftTextController;
class MentionCandidateFetchSource;

// The wide page's composer: the regeneration request with its mentions, the upload of a script file into a new
// project, the style chip, the image model select and "重新生成". Everything turns read-only once the copy has
// storyboards; the request field then shows the read-only text instead of the request.
class AssetsComposerModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the step host")
    Q_MOC_INCLUDE("features/workbench/core/api/DraftTextController.h")
    Q_MOC_INCLUDE("features/workbench/widgets/mention/MentionCandidateFetchSource.h")
    // The field's controller: the request while editable, the read-only text once storyboards exist.
    Q_PROPERTY(mz::DraftTextController* field READ field NOTIFY changed)
    Q_PROPERTY(mz::DraftTextController* requestField READ requestField CONSTANT)
    Q_PROPERTY(QVariantList requestMentions READ requestMentions NOTIFY changed)
    Q_PROPERTY(bool readOnly READ readOnly NOTIFY changed)
    Q_PROPERTY(double projectId READ projectId NOTIFY changed)
    Q_PROPERTY(double scriptCopyId READ scriptCopyId NOTIFY changed)
    Q_PROPERTY(mz::MentionCandidateFetchSource* mentionCandidates READ mentionCandidates NOTIFY changed)
    Q_PROPERTY(QString styleName READ styleName NOTIFY changed)
    // [{value, label, enabled}] of the image models; empty shows the chip with the model's name instead.
    Q_PROPERTY(QVariantList imageModelOptions READ imageModelOptions NOTIFY changed)
    Q_PROPERTY(QString imageModelValue READ imageModelValue NOTIFY changed)
    Q_PROPERTY(QString imageModelName READ imageModelName NOTIFY changed)
    Q_PROPERTY(bool uploadEnabled READ uploadEnabled NOTIFY changed)
    Q_PROPERTY(bool regenerateEnabled READ regenerateEnabled NOTIFY changed)
    // The regeneration's price question while it is open.
    Q_PROPERTY(bool confirmOpen READ confirmOpen NOTIFY confirmChanged)
    Q_PROPERTY(QString confirmMessage READ confirmMessage NOTIFY confirmChanged)

public:
    static inline const QString readOnlyText = QStringLiteral("分镜已生成，第二步内容仅可查看");

    explicit AssetsComposerModel(QObject* parent = nullptr);
    ~AssetsComposerModel() override;

    void setBundle(const AssetsStepBundle& bundle);
    void setMentionCandidates(MentionCandidateFetchSource* source);
    // The style catalog of `scope` names the project's style on the chip; none stops following it.
    void followStyles(Scope* scope);

    DraftTextController* field() const;
    DraftTextController* requestField() const { return m_request; }
    QVariantList requestMentions() const;
    bool readOnly() const { return m_bundle.view.scriptLocked; }
    double projectId() const { return double(m_bundle.view.projectId.value_or(0)); }
    double scriptCopyId() const;
    MentionCandidateFetchSource* mentionCandidates() const;
    // The project's style by its catalog name, else the label the page gave.
    QString styleName() const;
    QVariantList imageModelOptions() const;
    QString imageModelValue() const;
    QString imageModelName() const { return m_bundle.view.imageModelLabel; }
    bool uploadEnabled() const { return !readOnly() && bool(m_bundle.actions.createProjectFromUpload); }
    bool regenerateEnabled() const { return !readOnly() && bool(m_bundle.actions.regenerateScript); }

    // Every change of the request (while editable) goes to the page with its mentions.
    Q_INVOKABLE void editRequest(const QString& text, const QVariantList& mentions);
    // Priced first: the regeneration is sent once its price has been confirmed.
    Q_INVOKABLE void regenerate();
    Q_INVOKABLE void answerConfirm(bool confirmed);
    bool confirmOpen() const { return m_confirm.isOpen(); }
    QString confirmMessage() const { return m_confirm.texts().message; }
    Q_INVOKABLE void chooseImageModel(const QString& modelId);
    Q_INVOKABLE void openStyleMenu(QObject* dialogContext);
    // A picked script file becomes a new project.
    Q_INVOKABLE void importScriptFile(const QString& fileName, const QByteArray& bytes);

signals:
    void changed();
    void confirmChanged();

private:
    static QCoro::Task<bool> askPrice(QPointer<AssetsComposerModel> self, QString points);

    PendingConfirmation m_confirm{[this] { emit confirmChanged(); }};
    AssetsStepBundle m_bundle;
    DraftTextController* m_request;
    DraftTextController* m_readOnly;
    QString m_lastRequest;
    bool m_seeded = false;
    QPointer<MentionCandidateFetchSource> m_mentionCandidates;
    Subscription m_styles;
    ListenerHandle m_stylesLoad;
    quint64 m_stylesGeneration = 0;
    std::optional<WorkbenchStyleCatalog> m_catalog;
    bool m_stylesFailed = false;
};

} // namespace mz
