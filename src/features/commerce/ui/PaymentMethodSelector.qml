import QtQuick
import QtQuick.Templates as T
import Mozhou.Design

// Two segments, WeChat Pay and Alipay, exactly one selected; pressing the other one reports it.
Row {
    id: selector
    property string method: "wechat"
    signal chosen(string name)
    height: 36

    Repeater {
        model: [{ name: "wechat", label: "微信", color: Theme.badgeSuccess }, { name: "alipay", label: "支付宝", color: Theme.gold }]
        delegate: T.Button {
            id: segment
            required property var modelData
            required property int index
            readonly property bool selected: selector.method === modelData.name
            objectName: "payment-method-" + modelData.name
            width: selector.width / 2
            height: selector.height
            enabled: selector.enabled
            focusPolicy: Qt.StrongFocus
            checkable: false
            leftPadding: 22
            rightPadding: 22
            Accessible.role: Accessible.RadioButton
            Accessible.name: modelData.label
            Accessible.checked: selected
            onClicked: if (!selected) selector.chosen(modelData.name)
            Keys.onReturnPressed: clicked()
            Keys.onEnterPressed: clicked()
            contentItem: Item {
                Row {
                    anchors.centerIn: parent
                    spacing: 4
                    AppIcon {
                        visible: segment.selected
                        anchors.verticalCenter: parent.verticalCenter
                        name: "check"
                        size: 16
                        color: "white"
                    }
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: segment.modelData.label
                        font.family: Theme.fontFamily
                        font.pixelSize: 13
                        font.weight: Font.DemiBold
                        color: segment.selected ? "white" : Theme.textMuted
                    }
                }
            }
            background: Rectangle {
                radius: 8
                color: segment.selected ? segment.modelData.color : Theme.ink
                border.width: 1
                border.color: Theme.gold
                opacity: selector.enabled ? 1 : 0.6
                AppFocusRing { shown: segment.visualFocus; controlRadius: 8 }
            }
        }
    }
}
