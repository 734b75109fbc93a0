import QtQuick
import QtQuick.Templates as T
import Mozhou.Design
import Mozhou.Workbench.Core
import Mozhou.Workbench.Widgets

// A multi-line prompt field where "@" mentions assets. The caller keeps plain text (its controller) and token
// maps; the field shows each mention as a chip and reports every change through edited(text, tokens).
FocusScope {
    id: root

    property DraftTextController controller: null
    // Given to the inner input; callers find the field by it.
    property string inputKey: ""
    // "personalAssets" or "projectPromptAssets".
    property string sourceKind: "personalAssets"
    property double projectId: 0
    property double scriptCopyId: 0
    property MentionCandidateFetchSource fetchSource: null
    // An alias rather than a property with a default: an array default is a binding, evaluated only when the
    // component completes, and it replaced the tokens a caller gave before that.
    property alias tokens: fieldModel.tokens
    property bool readOnly: false
    property string hint: ""
    property real textSize: 13
    property int textWeight: Font.Normal
    property real lineHeight: 1.55
    property color textColor: Theme.text
    readonly property alias editor: area
    readonly property alias fieldModel: fieldModel
    readonly property bool keyboardFocus: area.activeFocus
        && (area.focusReason === Qt.TabFocusReason || area.focusReason === Qt.BacktabFocusReason
            || area.focusReason === Qt.ShortcutFocusReason)

    signal edited(string text, var tokens)

    property bool applying: false

    function applyValue() {
        root.applying = true;
        if (area.text !== fieldModel.text)
            area.text = fieldModel.text;
        const start = fieldModel.selectionStart;
        const end = fieldModel.selectionEnd;
        const caret = fieldModel.cursorPosition;
        if (start === end) {
            area.cursorPosition = caret;
        } else if (caret === end) {
            area.select(start, end);
        } else {
            area.cursorPosition = end;
            area.moveCursorSelection(start, TextEdit.SelectCharacters);
        }
        root.applying = false;
    }

    function reportEdit() {
        if (!root.applying)
            fieldModel.edited(area.text, area.selectionStart, area.selectionEnd, area.cursorPosition);
    }

    AssetMentionFieldModel {
        id: fieldModel
        controller: root.controller
        readOnly: root.readOnly
        sourceKind: root.sourceKind
        projectId: root.projectId
        scriptCopyId: root.scriptCopyId
        fetchSource: root.fetchSource
        onValueChanged: root.applyValue()
        onChanged: (text, tokens) => root.edited(text, tokens)
        onFocusRequested: area.forceActiveFocus()
    }

    Item {
        objectName: "asset-mention-autocomplete"
        anchors.fill: parent

        FocusScope {
            id: input
            objectName: root.inputKey
            anchors.fill: parent
            focus: true
            readonly property alias editor: area

            Accessible.role: Accessible.EditableText
            Accessible.name: root.hint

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
                    objectName: "asset-mention-editor"
                    focus: true
                    activeFocusOnTab: true
                    readOnly: root.readOnly
                    width: flick.width
                    height: Math.max(contentHeight, flick.height)
                    wrapMode: TextEdit.Wrap
                    textFormat: TextEdit.PlainText
                    font.family: Theme.fontFamily
                    font.pixelSize: root.textSize
                    font.weight: root.textWeight
                    color: root.readOnly ? Theme.mutedText : root.textColor
                    selectionColor: Theme.alpha(Theme.gold, 0.4)
                    selectedTextColor: Theme.text
                    cursorDelegate: Rectangle { width: 1.5; color: Theme.primary; visible: parent.cursorVisible }
                    padding: 0
                    background: null
                    // The text changes before the caret moves past what was typed: report once both have settled,
                    // or the model would hand back the old caret and the next letter would land before this one.
                    onTextChanged: if (!root.applying) Qt.callLater(root.reportEdit)
                    onCursorPositionChanged: if (!root.applying) Qt.callLater(root.reportEdit)
                    onCursorRectangleChanged: flick.ensureVisible(cursorRectangle)
                    onActiveFocusChanged: {
                        if (!activeFocus)
                            Qt.callLater(() => fieldModel.focusLost(!area.activeFocus));
                    }
                    Keys.onPressed: (event) => {
                        if (fieldModel.keyPressed(event.key))
                            event.accepted = true;
                    }
                    Keys.onTabPressed: (event) => { area.nextItemInFocusChain(true).forceActiveFocus(Qt.TabFocusReason); }
                    Keys.onBacktabPressed: (event) => { area.nextItemInFocusChain(false).forceActiveFocus(Qt.BacktabFocusReason); }
                    Component.onCompleted: {
                        fieldModel.attachDocument(area.textDocument);
                        root.applyValue();
                    }

                    Text {
                        objectName: "asset-mention-hint"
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

                    // The chips' images, laid over their U+FFFC slots.
                    Repeater {
                        model: fieldModel.chips
                        delegate: Item {
                            id: slot
                            required property int offset
                            required property string refKey
                            required property string imageUrl
                            // The chips and the text reach the input one after the other: a slot past the
                            // current text waits for it.
                            readonly property rect place: offset < area.length ? area.positionToRectangle(offset)
                                                                                : Qt.rect(0, 0, 0, 0)
                            objectName: "asset-mention-inline-image-" + refKey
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
        }
    }

    T.Popup {
        id: list
        parent: T.Overlay.overlay
        readonly property rect place: {
            fieldModel.highlightedIndex; fieldModel.query; area.cursorRectangle;
            const overlay = T.Overlay.overlay;
            if (!overlay)
                return Qt.rect(0, 0, 320, 320);
            const r = area.cursorRectangle;
            const p = area.mapToItem(overlay, r.x, r.y);
            return fieldModel.listGeometry(p.x, p.y, p.y + r.height, overlay.width, overlay.height);
        }
        x: place.x
        y: place.y
        width: place.width
        height: place.height
        padding: 0
        focus: false
        modal: false
        closePolicy: T.Popup.NoAutoClose
        visible: fieldModel.listShown && !root.readOnly

        enter: Transition { NumberAnimation { property: "opacity"; from: 0; to: 1; duration: 200 } }
        exit: Transition { NumberAnimation { property: "opacity"; from: 1; to: 0; duration: 200 } }

        // A raised surface.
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

        // The key sits on the shown content: the popup itself is not an item of the scene.
        contentItem: PromptAssetSourcePicker {
            objectName: "asset-mention-autocomplete-list"
            loader: fieldModel.loader
            keyword: fieldModel.query
            showFilters: fieldModel.showFilters
            highlightedIndex: fieldModel.highlightedIndex
            onCandidateSelected: (refKey) => fieldModel.chooseRefKey(refKey)
            onCandidateHighlighted: (index) => fieldModel.highlight(index)

            PointHandler {
                onActiveChanged: fieldModel.setPointerInList(active)
            }
        }
    }
}
