#pragma once

// The QML scenes of the shared image tests (kept out of the test sources, whose raw strings moc misreads).
namespace {

const char* const imageRulesPlaceholderScene = R"(
import QtQuick
import Mozhou.Workbench.Widgets
Item {
    property string useCase
    property int w
    property int h
    WorkbenchAssetImage { objectName: "image"; width: w; height: h; useCase: parent.useCase; imageUrl: "  " }
}
)";

const char* const imageRulesResolveScene = R"(
import QtQuick
import Mozhou.Workbench.Widgets
Item {
    WorkbenchAssetImage {
        objectName: "thumb"; width: 100; height: 100
        imageUrl: " https://img.test/a.png "; thumbnailUrl: "https://img.test/a-small.png"
    }
    WorkbenchAssetImage {
        objectName: "original"; width: 100; height: 100; useCase: "original"
        imageUrl: " https://img.test/a.png "; thumbnailUrl: "https://img.test/a-small.png"
    }
}
)";

} // namespace
