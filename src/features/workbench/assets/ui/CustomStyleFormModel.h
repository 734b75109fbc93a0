#pragma once

#include "features/workbench/assets/styles/WorkbenchStyleRecords.h"

#include "core/async/ListenerHandle.h"
#include "core/async/SharedFuture.h"
#include "core/scope/Scope.h"
#include "design/AppTextController.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace mz {

class AvatarFilePicker;

// The largest reference image the form accepts: 5 MiB.
inline constexpr qint64 customStyleReferenceLimit = 5 * 1024 * 1024;

// What the custom style form is opened with.
struct CustomStyleFormRequest {
    // True when the style was created.
    std::function<QCoro::Task<bool>(QString name, QString prompt, std::optional<QString> referenceImageUrl,
                                    bool generateReferenceImage, std::optional<qint64> imageModelId)>
        onSubmit;
    // The uploaded image's URL, or none.
    std::function<QCoro::Task<std::optional<QString>>(QString fileName, QByteArray bytes)> uploadReferenceImage;
    std::shared_ptr<AvatarFilePicker> picker;
    // A warning toast over the form.
    std::function<void(const QString& message)> warn;
};

// The custom style form ("新建风格"): quota, the reference generation's price, the name and prompt, the reference
// image pick (5 MiB at most, checked before the bytes are read) and the submit.
class CustomStyleFormModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the form's opener")
    Q_PROPERTY(mz::AppTextController* nameInput READ nameInput CONSTANT)
    Q_PROPERTY(mz::AppTextController* promptInput READ promptInput CONSTANT)
    Q_PROPERTY(bool submitting READ submitting NOTIFY changed)
    Q_PROPERTY(bool uploading READ uploading NOTIFY changed)
    Q_PROPERTY(QString referenceImageUrl READ referenceImageUrlText NOTIFY changed)
    Q_PROPERTY(bool canSubmit READ canSubmit NOTIFY changed)
    Q_PROPERTY(bool canPick READ canPick NOTIFY changed)
    Q_PROPERTY(bool limitReached READ limitReached NOTIFY changed)
    Q_PROPERTY(bool canGenerateReference READ canGenerateReference NOTIFY changed)
    // The price in points, -1 when there is none.
    Q_PROPERTY(qint64 cost READ costOrNone NOTIFY changed)
    // The notice line and its tone ("warning", "muted" or "" for none).
    Q_PROPERTY(QString notice READ notice NOTIFY changed)
    Q_PROPERTY(QString noticeTone READ noticeTone NOTIFY changed)
    Q_PROPERTY(QString referenceLabel READ referenceLabel NOTIFY changed)
    // Why the reference area is off (no uploader is offered), or empty.
    Q_PROPERTY(QString referenceUnavailable READ referenceUnavailable CONSTANT)
    Q_PROPERTY(bool shown READ isShown NOTIFY changed)

public:
    explicit CustomStyleFormModel(CustomStyleFormRequest request, QObject* parent = nullptr);
    ~CustomStyleFormModel() override;

    void followCatalog(Scope* scope);
    void setCatalog(SharedFuture<WorkbenchStyleCatalog> catalog);

    AppTextController* nameInput() const { return m_name; }
    AppTextController* promptInput() const { return m_prompt; }
    bool submitting() const { return m_submitting; }
    bool uploading() const { return m_uploading; }
    std::optional<QString> referenceImageUrl() const { return m_referenceImageUrl; }
    QString referenceImageUrlText() const { return m_referenceImageUrl.value_or(QString()); }
    bool catalogLoading() const { return m_loading && !m_catalog; }
    bool canGenerateReference() const { return m_catalog && !m_catalog->imageModelOptions.isEmpty(); }
    std::optional<ImageModelOption> defaultImageModel() const;
    std::optional<qint64> cost() const;
    qint64 costOrNone() const { return cost().value_or(-1); }
    bool limitReached() const { return m_catalog && m_catalog->limit.reached(); }
    bool canSubmit() const { return !m_submitting && !catalogLoading() && !limitReached(); }
    bool canUploadReference() const { return bool(m_request.uploadReferenceImage); }
    bool canPick() const { return canUploadReference() && !m_submitting && !m_uploading; }
    QString referenceUnavailable() const;
    QString notice() const;
    QString noticeTone() const;
    QString referenceLabel() const;
    bool isShown() const { return m_shown; }

    Q_INVOKABLE void pickReference(QObject* context);
    QCoro::Task<> pickReferenceImage(QObject* context);
    Q_INVOKABLE void submit();
    QCoro::Task<> submitCustomStyle();
    Q_INVOKABLE void close();

signals:
    void changed();
    void closeRequested();

private:
    static QCoro::Task<> runPick(QPointer<CustomStyleFormModel> form, std::shared_ptr<AvatarFilePicker> picker,
                                 QPointer<QObject> context, CustomStyleFormRequest request);
    static QCoro::Task<> runSubmit(QPointer<CustomStyleFormModel> form, CustomStyleFormRequest request, QString name,
                                   QString prompt, std::optional<QString> reference, bool generate,
                                   std::optional<qint64> modelId);

    CustomStyleFormRequest m_request;
    AppTextController* m_name;
    AppTextController* m_prompt;
    Subscription m_subscription;
    ListenerHandle m_futureListener;
    quint64 m_generation = 0;
    std::optional<WorkbenchStyleCatalog> m_catalog;
    bool m_loading = false;
    bool m_submitting = false;
    bool m_uploading = false;
    bool m_shown = true;
    std::optional<QString> m_referenceImageUrl;
};

} // namespace mz
