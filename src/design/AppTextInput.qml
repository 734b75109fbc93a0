import QtQuick
import QtQuick.Window
import QtQuick.Templates as T
import Mozhou.Design

// Every text entry of the app: a bordered standard field or a borderless embedded one, one line or several,
// with label, hint, helper, error, counter, prefix and suffix. Owns its controller when the caller gives none.
FocusScope {
    id: root

    property AppTextController controller: null
    property string initialText: ""
    property string label: ""
    property string hint: ""
    property string helper: ""
    property string error: ""
    // function(text) returning an error text, or "" / null when valid; run by validate().
    property var validator: null
    property string prefixIconName: ""
    property Component prefix: null
    property Component suffix: null
    property bool readOnly: false
    property bool autofocus: false
    property int inputMethodHints: Qt.ImhNone
    // "done", "search", "newline" (what Enter does).
    property string textInputAction: multiline ? "newline" : "done"
    // A QML validator for one-line inputs (digits only and the like).
    property var inputValidator: null
    property int maxLength: 0
    // undefined: "n/max" under a limited input; "": no counter; other text: that text.
    property var counterText: undefined
    property real textSize: 0
    property int textWeight: Font.Normal
    property color textColor: "transparent"
    property real textLineHeight: 0
    property string fontFamily: Theme.fontFamily
    property string size: "medium"
    property string variant: "standard"
    property int minLines: 1
    property int maxLines: 1
    property bool expands: false
    // The search field's look for dark banners.
    property bool heroLook: false

    signal edited(string text)
    signal submitted(string text)

    readonly property AppTextController effectiveController: model.effectiveController
    readonly property string text: effectiveController ? effectiveController.text : ""
    readonly property bool desktop: WorkbenchDesktopScope.inScope
    readonly property bool hasFocus: editorLoader.item ? editorLoader.item.editorFocus : false
    readonly property bool multiline: InputStyle.isMultiline(minLines, maxLines, expands)
    property string validationError: ""
    readonly property string shownError: error.length > 0 ? error : (desktop ? "" : validationError)
    readonly property var deco: InputStyle.decoration(size, variant, enabled, readOnly, hasFocus,
                                                      shownError.length > 0, desktop, heroLook)
    readonly property bool glowing: !desktop && InputStyle.showsGlow(hasFocus, Window.width)
    readonly property real effectiveTextSize: textSize > 0 ? textSize : deco.textSize
    readonly property color effectiveTextColor: (!enabled || readOnly) ? Theme.mutedText
                                              : textColor.a > 0 ? textColor : Theme.text
    readonly property string counter: InputStyle.counter(text.length, maxLength, counterText)

    function validate() {
        const message = validator ? validator(text) : "";
        validationError = message ? String(message) : "";
        return validationError.length === 0;
    }
    function clear() { if (effectiveController) effectiveController.clear(); }
    function focusEditor() { if (editorLoader.item) editorLoader.item.forceActiveFocus(); }

    implicitWidth: 240
    implicitHeight: column.implicitHeight
    activeFocusOnTab: true

    Accessible.role: Accessible.EditableText
    Accessible.name: label.length > 0 ? label : hint

    AppTextInputModel {
        id: model
        controller: root.controller
        initialText: root.initialText
    }

    FontMetrics {
        id: metrics
        font.family: root.fontFamily
        font.pixelSize: root.effectiveTextSize
    }

    Column {
        id: column
        width: parent.width
        height: root.expands ? parent.height : implicitHeight
        spacing: 4

        Text {
            id: labelText
            objectName: "app-text-input-label"
            visible: root.label.length > 0
            text: root.label
            font.family: Theme.fontFamily
            font.pixelSize: 12
            font.weight: Font.DemiBold
            color: root.desktop ? Theme.text : root.hasFocus ? Theme.goldLight : Theme.textMuted
        }

        Item {
            id: fieldArea
            width: parent.width
            height: root.expands ? parent.height - (labelText.visible ? labelText.height + 4 : 0)
                                   - (below.visible ? below.height + 4 : 0)
                                 : box.implicitHeight

            BoxShadow {
                objectName: "app-text-input-glow"
                target: box
                visible: root.glowing
                color: Theme.alpha(Theme.goldLight, 0.12)
                blurRadius: 8
                spread: -3
                radius: box.radius
            }

            Rectangle {
                id: box
                objectName: "app-text-input-box"
                anchors.fill: parent
                implicitHeight: editorRow.implicitHeight + 2 * root.deco.paddingVertical
                radius: root.deco.radius
                color: root.deco.fill
                border.color: root.deco.borderColor
                border.width: root.deco.borderWidth
                Behavior on border.color { ColorAnimation { duration: 180 } }

                // The desktop text box marks focus with an accent line at its foot.
                Rectangle {
                    visible: root.desktop
                    anchors.left: parent.left
                    anchors.right: parent.right
                    anchors.bottom: parent.bottom
                    anchors.margins: 1
                    height: root.hasFocus ? 2 : 1
                    color: root.hasFocus ? Theme.gold : Theme.outline
                }

                Row {
                    id: editorRow
                    x: root.deco.paddingHorizontal
                    y: root.deco.paddingVertical
                    width: parent.width - 2 * root.deco.paddingHorizontal
                    height: parent.height - 2 * root.deco.paddingVertical
                    spacing: 8

                    AppIcon {
                        id: prefixIcon
                        visible: root.prefixIconName.length > 0
                        name: root.prefixIconName
                        size: 18
                        color: root.heroLook ? Theme.alpha("white", 0.9) : Theme.textMuted
                        anchors.verticalCenter: parent.verticalCenter
                    }
                    Loader {
                        id: prefixLoader
                        sourceComponent: root.prefix
                        visible: item !== null
                        anchors.verticalCenter: parent.verticalCenter
                    }
                    Loader {
                        id: editorLoader
                        focus: true
                        width: parent.width - (prefixIcon.visible ? prefixIcon.width + 8 : 0)
                               - (prefixLoader.visible ? prefixLoader.width + 8 : 0)
                               - (suffixLoader.visible ? suffixLoader.width + 8 : 0)
                        height: root.expands ? parent.height : (item ? item.implicitHeight : 0)
                        anchors.verticalCenter: root.multiline ? undefined : parent.verticalCenter
                        sourceComponent: root.multiline ? areaEditor : lineEditor
                    }
                    Loader {
                        id: suffixLoader
                        sourceComponent: root.suffix
                        visible: item !== null
                        anchors.verticalCenter: parent.verticalCenter
                    }
                }
            }
        }

        Item {
            id: below
            // Decided from the texts, not from the children's visibility: that reads false while any ancestor
            // is hidden (a dialog not yet open), and a parent hidden by its children would then never show.
            readonly property bool showsError: root.shownError.length > 0
            readonly property bool showsHelper: root.helper.length > 0 && !showsError
            readonly property bool showsCounter: root.counter.length > 0 && !root.desktop
            width: parent.width
            visible: showsHelper || showsError || showsCounter
            height: Math.max(showsHelper ? helperText.implicitHeight : 0, showsError ? errorText.implicitHeight : 0,
                             showsCounter ? counterLabel.implicitHeight : 0)

            Text {
                id: helperText
                objectName: "app-text-input-helper"
                visible: below.showsHelper
                width: parent.width - (below.showsCounter ? counterLabel.width + 8 : 0)
                text: root.helper
                font.family: Theme.fontFamily
                font.pixelSize: 12
                color: Theme.textMuted
                wrapMode: Text.Wrap
            }
            Text {
                id: errorText
                objectName: "app-text-input-error"
                visible: below.showsError
                width: parent.width - (below.showsCounter ? counterLabel.width + 8 : 0)
                text: root.shownError
                font.family: Theme.fontFamily
                font.pixelSize: 12
                color: root.desktop ? Theme.statusError : Theme.danger
                wrapMode: Text.Wrap
            }
            Text {
                id: counterLabel
                objectName: "app-text-input-counter"
                visible: below.showsCounter
                anchors.right: parent.right
                text: root.counter
                font.family: Theme.fontFamily
                font.pixelSize: 12
                color: Theme.textMuted
            }
        }
    }

    // Keeps the editor and the controller in step both ways.
    Connections {
        target: root.effectiveController
        function onTextChanged() {
            const editor = editorLoader.item;
            if (editor && editor.text !== root.effectiveController.text) editor.text = root.effectiveController.text;
        }
    }
    onEffectiveControllerChanged: {
        const editor = editorLoader.item;
        if (editor && effectiveController && editor.text !== effectiveController.text)
            editor.text = effectiveController.text;
    }

    function takeEdit(editor) {
        const limited = InputStyle.clamp(editor.text, root.maxLength);
        if (limited !== editor.text) {
            editor.text = limited;
            editor.cursorPosition = limited.length;
        }
        if (!root.effectiveController || root.effectiveController.text === limited) return;
        root.effectiveController.text = limited;
        root.edited(limited);
    }

    Component {
        id: lineEditor
        T.TextField {
            objectName: "app-text-input-editor"
            readonly property bool editorFocus: activeFocus
            focus: true
            text: root.effectiveController ? root.effectiveController.text : ""
            readOnly: root.readOnly
            enabled: root.enabled
            maximumLength: root.maxLength > 0 ? root.maxLength : 32767
            validator: root.inputValidator
            inputMethodHints: root.inputMethodHints
            echoMode: TextInput.Normal
            font.family: root.fontFamily
            font.pixelSize: root.effectiveTextSize
            font.weight: root.textWeight
            color: root.effectiveTextColor
            selectionColor: Theme.alpha(Theme.gold, 0.4)
            selectedTextColor: Theme.text
            cursorDelegate: Rectangle { width: 1.5; color: Theme.primary; visible: parent.cursorVisible }
            padding: 0
            verticalAlignment: TextInput.AlignVCenter
            implicitHeight: Math.ceil(metrics.height * (root.textLineHeight > 0 ? root.textLineHeight : 1.2))
            background: null
            Component.onCompleted: if (root.autofocus) forceActiveFocus()
            onTextEdited: root.takeEdit(this)
            onAccepted: root.submitted(text)
            Text {
                objectName: "app-text-input-hint"
                visible: parent.length === 0 && parent.preeditText.length === 0
                anchors.verticalCenter: parent.verticalCenter
                width: parent.width
                text: root.hint
                font.family: Theme.fontFamily
                font.pixelSize: root.heroLook ? 14 : root.effectiveTextSize
                font.weight: root.heroLook ? Font.Bold : Font.Normal
                color: root.deco.hintColor
                elide: Text.ElideRight
            }
        }
    }

    Component {
        id: areaEditor
        FocusScope {
            id: areaScope
            // Writable: once a cut keystroke replaced the area's binding, the controller's changes reach it here.
            property alias text: area.text
            readonly property bool editorFocus: area.activeFocus
            property alias cursorPosition: area.cursorPosition
            focus: true
            implicitHeight: flick.implicitHeight

        Flickable {
            id: flick
            readonly property real lineHeight: metrics.height
            anchors.fill: parent
            clip: true
            contentWidth: width
            contentHeight: area.height
            implicitHeight: {
                const content = Math.max(area.contentHeight, lineHeight);
                const low = root.minLines > 0 ? root.minLines * lineHeight : 0;
                const high = root.maxLines > 0 ? root.maxLines * lineHeight : Number.MAX_VALUE;
                return Math.max(low, Math.min(high, content));
            }
            boundsBehavior: Flickable.StopAtBounds
            function ensureVisible(r) {
                if (contentY >= r.y) contentY = r.y;
                else if (contentY + height <= r.y + r.height) contentY = r.y + r.height - height;
            }

            T.TextArea {
                id: area
                objectName: "app-text-input-editor"
                focus: true
                width: flick.width
                height: Math.max(contentHeight, flick.height)
                text: root.effectiveController ? root.effectiveController.text : ""
                readOnly: root.readOnly
                enabled: root.enabled
                wrapMode: TextEdit.Wrap
                inputMethodHints: root.inputMethodHints
                font.family: root.fontFamily
                font.pixelSize: root.effectiveTextSize
                font.weight: root.textWeight
                color: root.effectiveTextColor
                selectionColor: Theme.alpha(Theme.gold, 0.4)
                selectedTextColor: Theme.text
                cursorDelegate: Rectangle { width: 1.5; color: Theme.primary; visible: parent.cursorVisible }
                padding: 0
                background: null
                Component.onCompleted: if (root.autofocus) forceActiveFocus()
                onTextChanged: root.takeEdit(this)
                onCursorRectangleChanged: flick.ensureVisible(cursorRectangle)
                // Tab and Shift+Tab move on to the neighbouring controls, as in a one-line field: a typed tab
                // character has no place in these texts and would trap the keyboard in the box.
                Keys.onTabPressed: (event) => {
                    const next = area.nextItemInFocusChain(true);
                    if (next && next !== area && next !== root)
                        next.forceActiveFocus(Qt.TabFocusReason);
                }
                Keys.onBacktabPressed: (event) => {
                    const previous = root.nextItemInFocusChain(false);
                    if (previous && previous !== area && previous !== root)
                        previous.forceActiveFocus(Qt.BacktabFocusReason);
                }
                Text {
                    objectName: "app-text-input-hint"
                    visible: parent.length === 0 && parent.preeditText.length === 0
                    width: parent.width
                    text: root.hint
                    font.family: Theme.fontFamily
                    font.pixelSize: root.effectiveTextSize
                    color: root.deco.hintColor
                    wrapMode: Text.Wrap
                }
            }
        }
        }
    }
}
