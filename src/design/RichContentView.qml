import QtQuick
import Mozhou.Design

// One loaded HTML document: a spinner while loading, the caller's failure view, or the sanitised body in a
// scrolling area. Pictures are never shown; links open outside the app only when they are https.
Item {
    id: view

    // "loading", "failed" or "loaded".
    property string status: "loading"
    property string html: ""
    property Component failureView: null

    RichContentLinks {
        id: links
        context: view
    }

    AppSpinner {
        objectName: "rich-content-loading"
        anchors.centerIn: parent
        width: 36
        height: 36
        strokeWidth: 4
        visible: view.status === "loading"
    }

    Loader {
        objectName: "rich-content-failure"
        anchors.fill: parent
        active: view.status === "failed"
        sourceComponent: view.failureView
    }

    Flickable {
        id: scroller
        objectName: "rich-content-scroll"
        AppVerticalWheel { flickable: scroller }
        anchors.fill: parent
        visible: view.status === "loaded"
        clip: true
        contentWidth: width
        contentHeight: body.implicitHeight
        boundsBehavior: Flickable.StopAtBounds

        Text {
            id: body
            objectName: "rich-content-body"
            width: scroller.width
            textFormat: Text.RichText
            // linkColor does not reach rich text; links take the brand colour through the document's style.
            text: view.status === "loaded" ? "<style>a { color: " + Theme.gold + "; }</style>" + RichText.sanitize(view.html)
                                           : ""
            wrapMode: Text.Wrap
            font.family: Theme.fontFamily
            font.pixelSize: 14
            color: Theme.text
            onLinkActivated: (link) => links.activate(link)
        }
    }
}
