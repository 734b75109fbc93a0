import QtQuick
import Mozhou.Design

AppInlineNotice {
    tone: "danger"
    size: "regular"
    hasAction: false
}
