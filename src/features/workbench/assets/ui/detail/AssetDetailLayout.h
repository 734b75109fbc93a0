#pragma once

#include <QObject>
#include <QSizeF>
#include <QtQml/qqmlregistration.h>

namespace mz {

// How the asset detail dialog frames itself in the space its route gives: narrow below 600 wide (the whole route),
// else a frame with margins of 56 × 24 (12 × 12 when compact, below 1200 × 800), at most 1810 × 934.
struct AssetDetailFrame {
    bool narrow = false;
    bool compact = false;
    double horizontalMargin = 0;
    double verticalMargin = 0;
    QSizeF size;

    bool operator==(const AssetDetailFrame&) const = default;
};
AssetDetailFrame assetDetailFrame(double width, double height);

// The frame rule for the views.
class AssetDetailLayout : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;
    Q_INVOKABLE static bool isNarrow(double width) { return assetDetailFrame(width, 0).narrow; }
    Q_INVOKABLE static bool isCompact(double width, double height) { return assetDetailFrame(width, height).compact; }
    Q_INVOKABLE static QSizeF frameSize(double width, double height) { return assetDetailFrame(width, height).size; }
};

// The narrow layout's own two flags: which panel shows and whether the switcher list is open. Made with the narrow
// layout, so both start false again when it is made again.
class AssetDetailMobileState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool showVersions READ showVersions WRITE setShowVersions NOTIFY changed)
    Q_PROPERTY(bool switcherExpanded READ switcherExpanded NOTIFY changed)

public:
    using QObject::QObject;
    bool showVersions() const { return m_showVersions; }
    void setShowVersions(bool show) {
        if (show == m_showVersions)
            return;
        m_showVersions = show;
        emit changed();
    }
    bool switcherExpanded() const { return m_switcherExpanded; }
    Q_INVOKABLE void toggleSwitcher() {
        m_switcherExpanded = !m_switcherExpanded;
        emit changed();
    }

signals:
    void changed();

private:
    bool m_showVersions = false;
    bool m_switcherExpanded = false;
};

} // namespace mz
