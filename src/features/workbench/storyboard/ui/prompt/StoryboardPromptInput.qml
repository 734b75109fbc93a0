import QtQuick
import QtQuick.Templates as T
import Mozhou.Design
import Mozhou.Workbench.Widgets
import Mozhou.Workbench.Storyboard

// The prompt's text input over the editor's controller: each edit goes to the controller and what it answers is
// written back; mentions show bold with their 16 px image over the U+FFFC slot; "@" opens the candidate list.
FocusScope {
    id: root

    property PromptEditorController controller: null
    readonly property bool enabledInput: controller !== null && controller.hasStoryboard && controller.hasDocument
    readonly property alias editor: area
    readonly property bool keyboardFocus: area.activeFocus
        && (area.focusReason === Qt.TabFocusReason || area.focusReason === Qt.BacktabFocusReason
            || area.focusReason === Qt.ShortcutFocusReason)
    property bool applying: false

    function applyValue() {
        if (!root.controller)
            return;
        root.applying = true;
        if (area.text !== root.controller.text)
            area.text = root.controller.text;
        const start = root.controller.selectionStart;
        const end = root.controller.selectionEnd;
        const caret = root.controller.cursorPosition;
        if (start === end) {
            area.cursorPosition = caret;
        } else if (caret === end) {
            area.select(start, end);
        } else {
            area.cursorPosition = end;
            area.moveCursorSelection(start, TextEdit.SelectCharacters);
        }
        root.applying = false;
        // The chips' slots get their width only after this (the controller lays them out next): the caret is placed
        // again once they have it, or it stays drawn where the text stood before.
        Qt.callLater(root.placeCaret);
    }

    function placeCaret() {
        if (area.selectionStart !== area.selectionEnd || area.length === 0)
            return;
        const caret = area.cursorPosition;
        root.applying = true;
        area.cursorPosition = caret > 0 ? caret - 1 : caret + 1;
        area.cursorPosition = caret;
        root.applying = false;
    }

    function reportEdit() {
        if (!root.applying && root.controller)
            root.controller.edited(area.text, area.selectionStart, area.selectionEnd, area.cursorPosition);
    }

    // The chips' slots are marked in the text the input holds: attach once it holds the controller's text.
    onControllerChanged: {
        applyValue();
        if (controller)
            controller.attachDocument(area.textDocument);
    }

    Connections {
        target: root.controller
        function onValueChanged() { root.applyValue() }
        function onFocusRequested() { area.forceActiveFocus() }
    }

    AppFocusRing {
        shown: root.keyboardFocus
        controlRadius: 4
    }

    Flickable {
        id: flick
        anchors.fill: parent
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
            objectName: "storyboard-prompt-editor-input"
            focus: true
            activeFocusOnTab: true
            enabled: root.enabledInput
            width: flick.width
            height: Math.max(contentHeight, flick.height)
            wrapMode: TextEdit.Wrap
            textFormat: TextEdit.PlainText
            font.family: Theme.fontFamily
            font.pixelSize: 13
            font.weight: Font.DemiBold
            color: enabled ? Theme.text : Theme.mutedText
            selectionColor: Theme.alpha(Theme.gold, 0.4)
            selectedTextColor: Theme.text
            cursorDelegate: Rectangle {
                objectName: "storyboard-prompt-caret"
                width: 1.5
                color: Theme.primary
                visible: parent.cursorVisible
            }
            padding: 0
            background: null
            Accessible.role: Accessible.EditableText
            Accessible.name: "输入文字，描绘你想创作的画面内容"
            // The text changes before the caret moves past what was typed: report once both have settled.
            onTextChanged: if (!root.applying) Qt.callLater(root.reportEdit)
            onCursorPositionChanged: if (!root.applying) Qt.callLater(root.reportEdit)
            onCursorRectangleChanged: flick.ensureVisible(cursorRectangle)
            onActiveFocusChanged: {
                if (!activeFocus && root.controller)
                    Qt.callLater(() => { if (root.controller) root.controller.focusLost(!area.activeFocus) });
            }
            Keys.onPressed: (event) => {
                if (root.controller && root.controller.keyPressed(event.key))
                    event.accepted = true;
            }
            Keys.onTabPressed: (event) => { area.nextItemInFocusChain(true).forceActiveFocus(Qt.TabFocusReason); }
            Keys.onBacktabPressed: (event) => { area.nextItemInFocusChain(false).forceActiveFocus(Qt.BacktabFocusReason); }
            Component.onCompleted: {
                root.applyValue();
                if (root.controller)
                    root.controller.attachDocument(area.textDocument);
            }

            Text {
                objectName: "storyboard-prompt-hint"
                visible: area.length === 0 && area.preeditText.length === 0
                width: parent.width
                text: "输入文字，描绘你想创作的画面内容"
                font.family: Theme.fontFamily
                font.pixelSize: 13
                font.weight: Font.DemiBold
                lineHeightMode: Text.FixedHeight
                lineHeight: Math.round(13 * 1.75)
                color: Theme.textSubtle
                wrapMode: Text.Wrap
            }

            // The mentions' images, laid over their U+FFFC slots.
            Repeater {
                model: root.controller ? root.controller.chips : null
                delegate: Item {
                    id: slot
                    required property int offset
                    required property string mentionId
                    required property string imageUrl
                    readonly property rect place: offset < area.length ? area.positionToRectangle(offset)
                                                                        : Qt.rect(0, 0, 0, 0)
                    objectName: "storyboard-inline-mention-image-" + mentionId
                    x: place.x + 3
                    y: place.y + (place.height - 16) / 2
                    width: 16
                    height: 16
                    Rectangle {
                        anchors.fill: parent
                        radius: 4
                        color: Theme.alpha("white", 0.12)
                        visible: image.status !== Image.Ready
                    }
                    // The URL came from the service: only http(s) or the app's own pictures are loaded.
                    AppImage {
                        id: image
                        anchors.fill: parent
                        url: slot.imageUrl
                        fit: "cover"
                        decodeWidth: 32
                        decodeHeight: 32
                    }
                }
            }
        }
    }

    T.Popup {
        id: list
        parent: T.Overlay.overlay
        readonly property rect place: {
            if (!root.controller)
                return Qt.rect(0, 0, 320, 320);
            root.controller.highlightedIndex; root.controller.query; area.cursorRectangle;
            const overlay = T.Overlay.overlay;
            if (!overlay)
                return Qt.rect(0, 0, 320, 320);
            const r = area.cursorRectangle;
            const p = area.mapToItem(overlay, r.x, r.y);
            return root.controller.listGeometry(p.x, p.y, p.y + r.height, overlay.width, overlay.height);
        }
        x: place.x
        y: place.y
        width: place.width
        height: place.height
        padding: 0
        focus: false
        modal: false
        closePolicy: T.Popup.NoAutoClose
        visible: root.controller !== null && root.controller.listShown

        background: Item {
            BoxShadow {
                target: surface
                color: Theme.alpha("black", 0.4)
                blurRadius: 24
                offsetY: 12
                radius: surface.radius
            }
            Rectangle {
                id: surface
                anchors.fill: parent
                radius: 10
                color: Theme.surface
                border.width: 1
                border.color: Theme.alpha("white", 0.08)
            }
        }

        contentItem: PromptAssetSourcePicker {
            objectName: "storyboard-prompt-autocomplete-list"
            loader: root.controller ? root.controller.loader : null
            keyword: root.controller ? root.controller.query : ""
            showFilters: true
            highlightedIndex: root.controller ? root.controller.highlightedIndex : 0
            onCandidateSelected: (refKey) => root.controller.chooseRefKey(refKey)
            onCandidateHighlighted: (index) => root.controller.highlight(index)

            PointHandler {
                onActiveChanged: if (root.controller) root.controller.setPointerInList(active)
            }
        }
    }
}
