import QtQuick
import QtQuick.Templates as T
import Mozhou.Design
import Mozhou.Workbench.Script
import Mozhou.Workbench.Core

// A multi-line field on one of the page's draft fields. What the user types goes out through edited(text); a
// text the draft puts in from outside takes its cursor too.
FocusScope {
    id: root

    property DraftTextController controller: null
    property string hint: ""
    property real textSize: 13
    property int textWeight: Font.Normal
    // A factor of the text size; the hint takes it (the editor keeps the font's own line box).
    property real lineHeight: 1.55
    property color textColor: Theme.text
    // Without a frame the field sits straight on its page (the full-screen editor).
    property bool framed: true
    readonly property alias editor: area
    readonly property bool keyboardFocus: area.activeFocus
        && (area.focusReason === Qt.TabFocusReason || area.focusReason === Qt.BacktabFocusReason
            || area.focusReason === Qt.ShortcutFocusReason)

    signal edited(string text)

    // The caret after the last character, and the focus.
    function focusAtEnd() {
        area.cursorPosition = area.length;
        area.forceActiveFocus();
    }

    Accessible.role: Accessible.EditableText
    Accessible.name: hint

    Rectangle {
        id: box
        anchors.fill: parent
        visible: root.framed
        radius: 10
        color: Theme.inputFill
        border.width: 1
        border.color: area.activeFocus ? Theme.gold : Theme.border
        Behavior on border.color { ColorAnimation { duration: 160 } }
    }

    AppFocusRing {
        shown: root.keyboardFocus
        controlRadius: root.framed ? box.radius : 4
    }

    Flickable {
        id: flick
        anchors.fill: parent
        anchors.margins: root.framed ? 10 : 0
        clip: true
        contentWidth: width
        contentHeight: area.height
        boundsBehavior: Flickable.StopAtBounds
        function ensureVisible(r) {
            if (contentY >= r.y)
                contentY = r.y;
            else if (contentY + height <= r.y + r.height)
                contentY = r.y + r.height - height;
        }

        T.TextArea {
            id: area
            objectName: "script-draft-editor"
            focus: true
            activeFocusOnTab: true
            width: flick.width
            height: Math.max(contentHeight, flick.height)
            text: root.controller ? root.controller.text : ""
            wrapMode: TextEdit.Wrap
            font.family: Theme.fontFamily
            font.pixelSize: root.textSize
            font.weight: root.textWeight
            color: root.textColor
            selectionColor: Theme.alpha(Theme.gold, 0.4)
            selectedTextColor: Theme.text
            cursorDelegate: Rectangle { width: 1.5; color: Theme.primary; visible: parent.cursorVisible }
            padding: 0
            background: null
            onTextChanged: if (root.controller && text !== root.controller.text) root.edited(text)
            onCursorRectangleChanged: flick.ensureVisible(cursorRectangle)
            // Tab moves on: a script needs no tab characters, and every control stays reachable.
            Keys.onTabPressed: (event) => { area.nextItemInFocusChain(true).forceActiveFocus(Qt.TabFocusReason); }
            Keys.onBacktabPressed: (event) => { area.nextItemInFocusChain(false).forceActiveFocus(Qt.BacktabFocusReason); }

            Text {
                objectName: "script-draft-hint"
                visible: area.length === 0 && area.preeditText.length === 0
                width: parent.width
                text: root.hint
                font.family: Theme.fontFamily
                font.pixelSize: root.textSize
                font.weight: root.textWeight
                lineHeightMode: Text.FixedHeight
                lineHeight: Math.round(root.textSize * root.lineHeight)
                color: Theme.textSubtle
                wrapMode: Text.Wrap
            }
        }
    }

    // A field handed another draft shows that draft's text.
    onControllerChanged: {
        const text = root.controller ? root.controller.text : "";
        if (area.text !== text)
            area.text = text;
    }

    Connections {
        target: root.controller
        // Another field on the same draft typed: follow its text, keeping the caret where it can stay.
        function onTextChanged() {
            if (area.text === root.controller.text)
                return;
            const caret = Math.min(area.cursorPosition, root.controller.text.length);
            area.text = root.controller.text;
            area.cursorPosition = caret;
        }
        // The draft replaced the text: its cursor wins and any composing ends.
        function onTextReplaced() {
            area.text = root.controller.text;
            area.cursorPosition = root.controller.cursorPosition;
        }
    }
}
