#pragma once

#include "features/workbench/core/model/AssetStepRecords.h"
#include "features/workbench/operations/pricing/WorkbenchQuoteKeys.h"
#include "features/workbench/operations/pricing/WorkbenchQuoteRunner.h"

#include "core/scope/Scope.h"
#include "design/AppTextController.h"

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace mz {

// The add-asset dialog of one kind: its header, the kind's batch quote on the submit bar, and the submit that
// starts the creation (the dialog closes as soon as it has started).
class AssetUploadFormModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the assets page")
    Q_PROPERTY(QString kind READ kindName CONSTANT)
    Q_PROPERTY(QString kindLabel READ kindLabel CONSTANT)
    Q_PROPERTY(QString headerTitle READ headerTitle CONSTANT)
    Q_PROPERTY(QString submitLabel READ submitLabel NOTIFY changed)
    Q_PROPERTY(bool submitEnabled READ submitEnabled NOTIFY changed)
    Q_PROPERTY(bool submitting READ submitting NOTIFY changed)
    Q_PROPERTY(QString formError READ formError NOTIFY changed)
    Q_PROPERTY(bool open READ isOpen NOTIFY changed)
    Q_PROPERTY(mz::AppTextController* titleInput READ titleInput CONSTANT)
    Q_PROPERTY(mz::AppTextController* descriptionInput READ descriptionInput CONSTANT)

public:
    using CreateAction = std::function<QCoro::Task<>(QString name, QString description, std::optional<QString> ref)>;

    struct Config {
        WorkbenchAssetKind kind = WorkbenchAssetKind::scene;
        std::optional<qint64> projectId;
        std::optional<qint64> scriptCopyId;
        std::optional<qint64> scriptVersion;
        std::optional<QString> projectTitle;
        int kindCount = 0;
    };

    explicit AssetUploadFormModel(Config config, QObject* parent = nullptr);

    // What a press of the submit bar does.
    enum class SubmitAction { none, retryQuote, submit };

    void setCreateAction(CreateAction create) { m_create = std::move(create); }
    // Follows the kind's batch quote in `scope` (nothing without a key or a scope).
    void followQuote(Scope* scope);
    void setQuote(const QuoteProviderState& quote);
    // Asks for the quote again (the submit action of a failed quote).
    void setRetryQuote(std::function<void()> retry) { m_retryQuote = std::move(retry); }

    QString kindName() const;
    QString kindLabel() const;
    QString headerTitle() const;
    QString submitLabel() const;
    SubmitAction submitAction() const;
    bool submitEnabled() const { return submitAction() != SubmitAction::none; }
    bool submitting() const { return m_submitting; }
    QString formError() const { return m_formError; }
    bool isOpen() const { return m_open; }
    // The batch quote's key, or none without a project, a copy id ≥ 1 and a version ≥ 1.
    std::optional<AssetImageQuoteKey> quoteKey() const;

    AppTextController* titleInput() const { return m_titleInput; }
    AppTextController* descriptionInput() const { return m_descriptionInput; }

    // The submit bar's press: by the quote, asks for it again or submits the two inputs.
    Q_INVOKABLE void press();
    // The submit itself; ignored while one runs; a blank title sets the error and sends nothing.
    QCoro::Task<> submit(QString title, QString description);
    // The reference image tile: a new asset takes no reference image.
    Q_INVOKABLE void referenceTileAction() {}
    // The back and close buttons, and the creation once started.
    Q_INVOKABLE void close();

signals:
    void changed();
    void closed();

private:
    static QCoro::Task<> runSubmit(QPointer<AssetUploadFormModel> form, CreateAction create, QString name,
                                   QString description);

    Config m_config;
    AppTextController* m_titleInput;
    AppTextController* m_descriptionInput;
    CreateAction m_create;
    std::function<void()> m_retryQuote;
    std::optional<QuoteProviderState> m_quote;
    Subscription m_quoteSubscription;
    bool m_submitting = false;
    bool m_open = true;
    QString m_formError;
};

} // namespace mz
