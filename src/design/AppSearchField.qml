import QtQuick
import Mozhou.Design

// A one-line search box with a search icon and a clear button; "hero" for dark banners.
AppTextInput {
    id: field

    property string appearance: "standard"
    readonly property bool hero: appearance === "hero"

    property string fieldSize: "medium"
    size: hero ? "large" : fieldSize
    heroLook: hero
    prefixIconName: "search"
    textInputAction: "search"
    minLines: 1
    maxLines: 1
    variant: "standard"
    textSize: hero ? 16 : 0
    textWeight: hero ? Font.DemiBold : Font.Normal
    textColor: hero ? "white" : "transparent"
    textLineHeight: hero ? 1.4 : 0

    Accessible.name: "搜索"

    suffix: field.text.length > 0 ? clearButton : null

    Component {
        id: clearButton
        AppIconButton {
            objectName: "app-search-clear"
            iconName: "close"
            tooltip: "清空搜索"
            variant: "compact"
            iconSize: 16
            color: field.hero ? "white" : Theme.textMuted
            onClicked: {
                field.clear();
                field.edited("");
            }
        }
    }
}
