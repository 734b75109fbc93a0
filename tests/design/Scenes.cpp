/*
 * Holds two QML scenes as byte strings for view tests: a row of images with differing sizes and
 * addresses, and a rich text view inside a Loader. Tests reach the items by objectName, so a name
 * changed here must change in the tests too.
 */
#include "Scenes.h"

namespace mz::test::scenes {

// The images share one fallback component, whose box has its own name and can be looked for below
// a single image. The same logo appears twice at a width of 32, with decode widths of 64 and 400.
const QByteArray images = R"(
            import QtQuick
            import Mozhou.Design
            Item {
                Component { id: box; Rectangle { objectName: "fallback-box"; color: "#28251F" } }
                Row {
                    spacing: 8
                    AppImage { objectName: "blank"; width: 64; height: 64; url: "  "; fallback: box }
                    AppImage { objectName: "asset"; width: 32; height: 32; fit: "contain"
                               url: "assets/images/home/navigation_logo.png"; decodeWidth: 64; fallback: box }
                    AppImage { objectName: "big"; width: 32; height: 32; url: "assets/images/home/navigation_logo.png"
                               decodeWidth: 400; fallback: box }
                    AppImage { objectName: "ftp"; width: 64; height: 64; url: "ftp://example.com/a.png"; fallback: box }
                    AppImage { objectName: "wide-in-square"; width: 64; height: 64; url: "assets/images/home/RNU9LFV.png"
                               decodeWidth: 64; decodeHeight: 64; fallback: box }
                    AppImage { objectName: "broken"; width: 64; height: 64; url: "http://example.com/a.png"; fallback: box }
                }
            })";

// Setting showing to false drops the view but keeps the toast host, which sits outside the Loader.
const QByteArray richContent = R"(
import QtQuick
import Mozhou.Design
Item {
    property bool showing: true
    AppToastHost { anchors.fill: parent }
    Loader {
        anchors.fill: parent
        active: showing
        sourceComponent: RichContentView {
        objectName: "agreement"
        anchors.fill: parent
        status: "loaded"
        html: '<h2>用户协议</h2><p>请阅读<img src="http://127.0.0.1:9/x.png">全文。</p>'
            + '<p><a href="https://example.com/terms">条款</a> <a href="http://example.com/x">旧链接</a>'
            + ' <a href="mailto:a@example.com">邮件</a></p><script>alert(1)</script>'
            + '<table background="http://127.0.0.1:9/bg.png"><tr><td>表格</td></tr></table>'
        }
    }
})";

} // namespace mz::test::scenes
