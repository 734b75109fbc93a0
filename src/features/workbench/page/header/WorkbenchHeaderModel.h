#pragma once

#include "WorkbenchStepItems.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace mz {

class AppTextController;
class KeyedListModel;
class WorkbenchPageLink;
class WorkbenchProjectionStore;

// The view model of one header (the narrow or the desktop form, as `desktop` says): renders the page's header
// projection and turns presses into the page's back, go-to-step and title-edit calls. Holds no workbench data
// besides the title being edited, whose controller it seeds with the shown title when it first sees a projection.
// A new projection title replaces the edited text only when it differs from the shown one and the user is not
// at the field: never while the title field has focus (both forms) or the desktop title is being edited.
class WorkbenchHeaderModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_MOC_INCLUDE("design/AppTextController.h")
    Q_MOC_INCLUDE("design/KeyedListModel.h")
    Q_PROPERTY(QObject* page READ page WRITE setPage NOTIFY pageChanged)
    Q_PROPERTY(bool desktop READ desktop WRITE setDesktop NOTIFY desktopChanged)
    // defaultProjectTitle of the projection.
    Q_PROPERTY(QString title READ title NOTIFY headerChanged)
    // Keyed by step name; roles number, name, label, accessibleName, current, completed, closed, selectable.
    Q_PROPERTY(mz::KeyedListModel* steps READ steps CONSTANT)
    Q_PROPERTY(mz::AppTextController* titleController READ titleController CONSTANT)
    // Desktop only: the title shows as a text box.
    Q_PROPERTY(bool editing READ editing NOTIFY editingChanged)
    // The view reports whether its title field has keyboard focus.
    Q_PROPERTY(bool titleFocused READ titleFocused WRITE setTitleFocused NOTIFY titleFocusedChanged)
    Q_PROPERTY(QString backLabel READ backLabel CONSTANT)

public:
    explicit WorkbenchHeaderModel(QObject* parent = nullptr);
    ~WorkbenchHeaderModel() override;

    QObject* page() const;
    void setPage(QObject* page);
    bool desktop() const { return m_desktop; }
    void setDesktop(bool desktop);
    QString title() const { return defaultProjectTitle(m_header); }
    KeyedListModel* steps() const { return m_steps; }
    AppTextController* titleController() const { return m_titleController; }
    bool editing() const { return m_editing; }
    bool titleFocused() const { return m_titleFocused; }
    void setTitleFocused(bool focused);
    QString backLabel() const { return QStringLiteral("返回首页"); }
    const WorkbenchHeaderProjection& header() const { return m_header; }

    // A press on the step item of `number` (1 to 4): sends it to the page when the item selects (see
    // workbenchStepItemSelects). True when it was sent.
    Q_INVOKABLE bool selectStep(int number);
    // Desktop: the title button was pressed; the text box opens with the shown title (the view selects it all).
    Q_INVOKABLE void beginEditing();
    // Desktop: the text box was submitted or lost focus.
    Q_INVOKABLE void finishEditing();
    // Every change of the field's text.
    Q_INVOKABLE void titleEdited(const QString& text);
    Q_INVOKABLE void backToHome();

signals:
    void pageChanged();
    void desktopChanged();
    void headerChanged();
    void editingChanged();
    void titleFocusedChanged();

private:
    void followStore();
    void takeHeader(const WorkbenchHeaderProjection& next);
    void applySteps();

    WorkbenchPageLink* m_link;
    QPointer<WorkbenchProjectionStore> m_store;
    QMetaObject::Connection m_headerConnection;
    WorkbenchHeaderProjection m_header;
    bool m_seeded = false;
    bool m_desktop = false;
    bool m_editing = false;
    bool m_titleFocused = false;
    KeyedListModel* m_steps;
    AppTextController* m_titleController;
};

} // namespace mz
