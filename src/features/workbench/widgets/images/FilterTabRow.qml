import QtQuick

// The tabs of a filter in one row, vertically centred.
Item {
    id: tabRow

    default property alias tabs: row.data

    objectName: "filter-tab-row"
    implicitWidth: row.implicitWidth
    implicitHeight: row.implicitHeight

    Row {
        id: row
        anchors.verticalCenter: parent.verticalCenter
        spacing: 4
    }
}
