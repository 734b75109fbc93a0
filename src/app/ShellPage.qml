import QtQuick
import Mozhou.Design
import Mozhou.App

// One routed screen. A screen that fails to build shows the fallback error view instead of breaking the rest of
// the app.
Item {
    id: page
    property string screen
    property string location
    property bool active
    // A tab's screen is made the first time the tab is shown and then kept.
    property bool visited: false
    onActiveChanged: if (active) visited = true
    Component.onCompleted: if (active) visited = true

    // Screens with a controller load by URL so that one that fails to build shows the error view, not a broken
    // window.
    readonly property var controlledScreens: ({
        "LoginPage": "qrc:/Mozhou/Account/LoginPage.qml", "SettingsPage": "qrc:/Mozhou/Account/SettingsPage.qml",
        "ProfilePage": "qrc:/Mozhou/Account/ProfilePage.qml", "HomePage": "qrc:/Mozhou/Home/HomePage.qml",
        "AssetLibraryPage": "qrc:/Mozhou/Workbench/Library/AssetLibraryPage.qml",
        "CommercialPage": "qrc:/Mozhou/Home/CommercialPage.qml",
        "MyDramasPage": "qrc:/Mozhou/Home/MyDramasPage.qml",
        "InspirationDetailPage": "qrc:/Mozhou/Home/InspirationDetailPage.qml"
    })

    property QtObject screenController: null
    // The workbench page belongs to one project: another project's location gives a new page.
    property string workbenchKey: ""
    // The location whose work the detail page shows.
    property string detailLocation: ""

    function load() {
        const previous = screenController
        screenController = null
        detailLocation = screen === "InspirationDetailPage" ? location : ""
        if (screen === "WorkbenchPage") {
            workbenchKey = AppContext.workbenchPageKey(location)
            screenController = AppContext.createWorkbenchPage(location, page)
            loader.setSource("qrc:/Mozhou/Workbench/WorkbenchPage.qml", { page: screenController })
        } else if (controlledScreens[screen] !== undefined) {
            screenController = AppContext.createLocatedScreenController(screen, location, page)
            loader.setSource(controlledScreens[screen], { controller: screenController })
        } else if (screen === "FeatureUnavailablePage") {
            loader.setSource("qrc:/Mozhou/App/FeatureUnavailablePage.qml")
        } else {
            loader.sourceComponent = null
        }
        if (previous) previous.destroy()
    }

    // The fallback view's retry: the screen is built again from scratch.
    function retry() {
        loader.source = ""
        load()
    }

    onVisitedChanged: if (visited) load()
    onScreenChanged: if (visited) load()
    onLocationChanged: {
        // Another work's detail is another page.
        if (visited && screen === "InspirationDetailPage") {
            if (location !== detailLocation) load()
            return
        }
        if (!visited || screen !== "WorkbenchPage") return
        const key = AppContext.workbenchPageKey(location)
        if (key !== "" && key !== workbenchKey) load()
    }

    Loader {
        id: loader
        objectName: "shell-page-" + page.screen
        anchors.fill: parent
    }

    // The fallback view that start-up installed, built only for a screen that failed.
    Loader {
        id: fallback
        objectName: "shell-page-fallback-" + page.screen
        anchors.fill: parent
        active: loader.status === Loader.Error && AppErrorViews.source.toString() !== ""
        source: AppErrorViews.source
    }
    Connections {
        target: fallback.item
        ignoreUnknownSignals: true
        // Later: the rebuild takes the fallback (whose button is still in its handler) away.
        function onRetry() { Qt.callLater(page.retry) }
    }

    // The unavailable page loads by URL like the others, so that a start on a working screen does not load it.
    Connections {
        target: loader.item
        enabled: page.screen === "FeatureUnavailablePage"
        ignoreUnknownSignals: true
        function onBack() { AppContext.router.go("/") }
    }
}
