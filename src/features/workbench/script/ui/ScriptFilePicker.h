#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

#include <memory>

namespace mz {

class AvatarFilePicker;

// The script file dialog for a view: `pick()` opens it over the picker's item (its `anchorItem`, else the item it
// is declared in) and answers once through `picked` with the name and bytes of a non-empty file, or through
// `failed` when no dialog can be opened; a cancelled dialog answers nothing. One dialog at a time.
class ScriptFilePicker : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool picking READ isPicking NOTIFY pickingChanged)
    Q_PROPERTY(QQuickItem* anchorItem READ anchorItem WRITE setAnchorItem NOTIFY anchorItemChanged)

public:
    static inline const QString unavailableMessage = QStringLiteral("无法打开文件选择窗口，请稍后重试");

    explicit ScriptFilePicker(QObject* parent = nullptr);
    ~ScriptFilePicker() override;

    bool isPicking() const { return m_picking; }
    QQuickItem* anchorItem() const;
    void setAnchorItem(QQuickItem* item);

    // The dialog it opens (the app's script file dialog unless replaced).
    void setDialog(std::shared_ptr<AvatarFilePicker> dialog);

    Q_INVOKABLE void pick();

signals:
    void picked(const QString& name, const QByteArray& bytes);
    void failed(const QString& message);
    void pickingChanged();
    void anchorItemChanged();

private:
    static QCoro::Task<> run(QPointer<ScriptFilePicker> picker, std::shared_ptr<AvatarFilePicker> dialog,
                             QPointer<QObject> context);
    void setPicking(bool picking);

    QPointer<QQuickItem> m_anchorItem;
    std::shared_ptr<AvatarFilePicker> m_dialog;
    bool m_picking = false;
};

} // namespace mz
