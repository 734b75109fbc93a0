/*
 * Separates the picker dialog's sizing into settings, a computed result and a QML object that
 * joins them. Window size and frame settings enter through writable properties, whose setters
 * store the value and emit `changed` when it differs. QML then rereads the results, which are
 * derived afresh from the current settings. The setters may be called in any order, though the
 * results pass through intermediate values while several are set one after another.
 */
#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace mz {

// How the picker dialog's body fits: expanded takes all remaining height (the dialog takes its full height),
// flexible takes what it needs (the dialog shrinks to fit).
enum class WorkbenchPickerDialogBodyMode { expanded, flexible };

// The picker dialog's frame for the space it is given.
struct WorkbenchPickerDialogGeometry {
    // Decides which pair of insets applies and whether the desktop size limits the dialog.
    bool compact = false;
    // Margin on each side, so the dialog loses twice this value from the available width; the
    // vertical inset works the same way on the height.
    double insetHorizontal = 0;
    double insetVertical = 0;
    // An upper bound rather than a final size: the room left after the insets, capped on wide
    // layouts by the desktop size.
    double maxWidth = 0;
    double maxHeight = 0;
    // Set only when the layout is compact and the frame also allows scrolling there.
    bool scrollsBody = false;

    bool operator==(const WorkbenchPickerDialogGeometry&) const = default;
};

// The settings as the caller gives them. The desktop size defaults to zero, so on a wide layout
// both maximums stay zero until it is set.
struct WorkbenchPickerDialogFrame {
    double desktopWidth = 0;
    double desktopHeight = 0;
    // Compared with the available width before the insets are taken off.
    double compactBreakpoint = 600;
    // Has no effect on wide layouts.
    bool scrollBodyWhenCompact = true;
    double compactInsetHorizontal = 0;
    double compactInsetVertical = 0;
    double wideInsetHorizontal = 0;
    double wideInsetVertical = 0;
};

// Depends on its arguments alone, so the sizing can be computed without a model object.
WorkbenchPickerDialogGeometry workbenchPickerDialogGeometry(const WorkbenchPickerDialogFrame& frame,
                                                            double availableWidth, double availableHeight);

// The view model of the picker dialog: its settings in, the frame for the window's safe area out.
class WorkbenchPickerDialogModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(double availableWidth READ availableWidth WRITE setAvailableWidth NOTIFY changed)
    Q_PROPERTY(double availableHeight READ availableHeight WRITE setAvailableHeight NOTIFY changed)
    Q_PROPERTY(double desktopWidth READ desktopWidth WRITE setDesktopWidth NOTIFY changed)
    Q_PROPERTY(double desktopHeight READ desktopHeight WRITE setDesktopHeight NOTIFY changed)
    Q_PROPERTY(double compactBreakpoint READ compactBreakpoint WRITE setCompactBreakpoint NOTIFY changed)
    Q_PROPERTY(bool scrollBodyWhenCompact READ scrollBodyWhenCompact WRITE setScrollBodyWhenCompact NOTIFY changed)
    Q_PROPERTY(double compactInsetHorizontal READ compactInsetHorizontal WRITE setCompactInsetHorizontal NOTIFY changed)
    Q_PROPERTY(double compactInsetVertical READ compactInsetVertical WRITE setCompactInsetVertical NOTIFY changed)
    Q_PROPERTY(double wideInsetHorizontal READ wideInsetHorizontal WRITE setWideInsetHorizontal NOTIFY changed)
    Q_PROPERTY(double wideInsetVertical READ wideInsetVertical WRITE setWideInsetVertical NOTIFY changed)
    // "expanded" or "flexible".
    Q_PROPERTY(QString bodyMode READ bodyMode WRITE setBodyMode NOTIFY changed)

    Q_PROPERTY(bool compact READ compact NOTIFY changed)
    Q_PROPERTY(double insetHorizontal READ insetHorizontal NOTIFY changed)
    Q_PROPERTY(double insetVertical READ insetVertical NOTIFY changed)
    Q_PROPERTY(double maxWidth READ maxWidth NOTIFY changed)
    Q_PROPERTY(double maxHeight READ maxHeight NOTIFY changed)
    Q_PROPERTY(bool scrollsBody READ scrollsBody NOTIFY changed)
    Q_PROPERTY(bool fillsHeight READ fillsHeight NOTIFY changed)
    Q_PROPERTY(QString closeTooltip READ closeTooltip CONSTANT)

public:
    using QObject::QObject;

    double availableWidth() const { return m_availableWidth; }
    void setAvailableWidth(double value) { set(m_availableWidth, value); }
    double availableHeight() const { return m_availableHeight; }
    void setAvailableHeight(double value) { set(m_availableHeight, value); }
    double desktopWidth() const { return m_frame.desktopWidth; }
    void setDesktopWidth(double value) { set(m_frame.desktopWidth, value); }
    double desktopHeight() const { return m_frame.desktopHeight; }
    void setDesktopHeight(double value) { set(m_frame.desktopHeight, value); }
    double compactBreakpoint() const { return m_frame.compactBreakpoint; }
    void setCompactBreakpoint(double value) { set(m_frame.compactBreakpoint, value); }
    bool scrollBodyWhenCompact() const { return m_frame.scrollBodyWhenCompact; }
    void setScrollBodyWhenCompact(bool value);
    double compactInsetHorizontal() const { return m_frame.compactInsetHorizontal; }
    void setCompactInsetHorizontal(double value) { set(m_frame.compactInsetHorizontal, value); }
    double compactInsetVertical() const { return m_frame.compactInsetVertical; }
    void setCompactInsetVertical(double value) { set(m_frame.compactInsetVertical, value); }
    double wideInsetHorizontal() const { return m_frame.wideInsetHorizontal; }
    void setWideInsetHorizontal(double value) { set(m_frame.wideInsetHorizontal, value); }
    double wideInsetVertical() const { return m_frame.wideInsetVertical; }
    void setWideInsetVertical(double value) { set(m_frame.wideInsetVertical, value); }
    QString bodyMode() const;
    void setBodyMode(const QString& mode);

    // Reads the frame and the available size; the body mode plays no part in it.
    WorkbenchPickerDialogGeometry geometry() const;
    // This getter and the five after it each run the whole calculation and pick one field. That is
    // a little arithmetic per read, in return for having no cached result to keep in step with the
    // setters.
    bool compact() const { return geometry().compact; }
    double insetHorizontal() const { return geometry().insetHorizontal; }
    double insetVertical() const { return geometry().insetVertical; }
    double maxWidth() const { return geometry().maxWidth; }
    double maxHeight() const { return geometry().maxHeight; }
    bool scrollsBody() const { return geometry().scrollsBody; }
    // Follows the body mode alone, whatever the window size.
    bool fillsHeight() const { return m_bodyMode == WorkbenchPickerDialogBodyMode::expanded; }
    QString closeTooltip() const { return QStringLiteral("关闭"); }

signals:
    // Shared by the settings and the results, since one setting can alter several results. A
    // change of width, for example, may flip `compact` and with it the insets, the maximums and
    // `scrollsBody`.
    void changed();

private:
    // Writes one of the model's double settings. Skipping equal values spares QML needless rereads
    // and stops bindings that write back the same number from looping. The comparison is exact, so
    // even a tiny difference notifies.
    void set(double& field, double value) {
        if (field == value)
            return;
        field = value;
        emit changed();
    }

    WorkbenchPickerDialogFrame m_frame;
    WorkbenchPickerDialogBodyMode m_bodyMode = WorkbenchPickerDialogBodyMode::flexible;
    // Zero until QML supplies the window's size. With the default breakpoint the dialog is then
    // compact with no room, so both maximums are zero.
    double m_availableWidth = 0;
    double m_availableHeight = 0;
};

} // namespace mz
