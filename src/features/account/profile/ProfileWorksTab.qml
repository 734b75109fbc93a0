import QtQuick
import Mozhou.Design
import Mozhou.Account

// The user's works: loading, the failure with "重试", the empty state, or the grid (3 columns from 600 wide).
Item {
    id: tab

    required property ProfilePageController controller
    property real minimumHeight: 0
    readonly property bool narrow: width < 600

    implicitHeight: Math.max(minimumHeight, tab.controller.worksView === "data" ? grid.implicitHeight + 48 : 320)

    AppLoadingIndicator {
        objectName: "profile-works-loading"
        anchors.centerIn: parent
        visible: tab.controller.worksView === "loading"
        size: 40
    }
    AppErrorState {
        objectName: "profile-works-error"
        anchors.fill: parent
        visible: tab.controller.worksView === "error"
        message: tab.controller.worksError
        actionLabel: "重试"
        hasAction: true
        onAction: tab.controller.retryWorks()
    }
    AppEmptyState {
        objectName: "profile-works-empty"
        anchors.fill: parent
        visible: tab.controller.worksView === "empty"
        iconName: "movie"
        title: "暂无作品"
        description: "开始创作后，作品会出现在这里"
    }
    DramaWorksGrid {
        id: grid
        objectName: "profile-works-grid"
        visible: tab.controller.worksView === "data"
        x: 24
        y: 24
        width: tab.width - 48
        model: tab.controller.works
        variant: "profileWorks"
        shrinkWrap: true
        cardKeyPrefix: "profile-work-card-"
        columnCount: tab.narrow ? 2 : 3
        mainAxisSpacing: 14
        crossAxisSpacing: tab.narrow ? 10 : 20
        childAspectRatio: tab.narrow ? 0.8631578947368421 : 1.2195121951219512
        onOpen: (row, projectId) => tab.controller.openWork(row)
    }
}
