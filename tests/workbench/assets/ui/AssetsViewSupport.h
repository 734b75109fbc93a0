/*
 * Builds the inputs the view tests of the assets step feed to their scenes: assets, quote states
 * and QML source texts. The C++ builders return plain values, so a test can change its copy
 * without touching another test. Most of the scenes declare their models or flags as root
 * properties, which a test sets when it loads the text. Those properties start as null or a plain
 * default, so a scene also loads before a model is given.
 */
#pragma once

// Values and scenes shared by the assets step's view tests (kept out of the test sources, whose raw strings moc
// misreads).
#include "features/workbench/core/api/WorkbenchStepViews.h"
#include "features/workbench/operations/model/PricingOperationSession.h"
#include "features/workbench/operations/pricing/WorkbenchQuoteRunner.h"

#include <QByteArray>
#include <QString>

namespace mz::test {

// Leaving out the last two arguments gives an asset with neither an image nor a generation status.
inline WorkbenchV2Asset assetsViewAsset(const QString& id, WorkbenchAssetKind kind, const QString& name,
                                        const QString& imageUrl = {}, const QString& status = {}) {
    WorkbenchV2Asset asset;
    asset.id = id;
    asset.kind = kind;
    asset.name = name;
    // The description is padded with two spaces on both sides, so a view that shows it raw can be
    // told from one that trims it: the name "A" gives "  描述A  ".
    asset.description = QStringLiteral("  描述") + name + QStringLiteral("  ");
    asset.mainImageUrl = imageUrl;
    asset.generationStatus = status;
    return asset;
}

// A quote that arrived. The points are text, 40 unless given, and do not depend on `enough`: a
// test that wants a price beyond the balance passes false and may keep the same number.
inline QuoteProviderState assetsViewQuote(bool enough, const QString& points = QStringLiteral("40")) {
    PricingOperationRequest::Options options;
    options.type = QStringLiteral("prop_gen");
    PricingQuote quote;
    quote.task = PricingTask::propGeneration;
    quote.billingTask = PricingTask::propGeneration;
    quote.payablePointsText = points;
    quote.enough = enough;
    // The session carries the request together with the quote that answers it, so both name the
    // same task. Both trailing flags are off here; the failed state below differs by having no
    // session and the last flag on.
    return QuoteProviderState{PricingOperationSession(PricingOperationRequest(PricingTask::propGeneration, 7, options),
                                                      quote, QStringLiteral("idem"), QStringLiteral("token"),
                                                      TimePoint{}),
                              false, false};
}

inline QuoteProviderState assetsViewQuoteFailed() {
    return QuoteProviderState{std::nullopt, false, true};
}

// `model` goes through the root, since a test can set properties on the root object but not on the
// page nested inside it.
inline const char* const assetsMobilePageScene = R"(
import QtQuick
import Mozhou.Design
import Mozhou.Workbench.Assets

Rectangle {
    id: root
    color: "#171512"
    property AssetsStepMobileModel model: null
    AssetsStepMobilePage {
        anchors.fill: parent
        model: root.model
    }
}
)";

} // namespace mz::test

namespace mz::test {

// An empty host for dialogs opened from C++: the tests find it by its object name and pass it as
// the place to open over.
inline const char* const assetsDialogHostScene = R"(
import QtQuick
Rectangle {
    color: "#171512"
    Item { id: host; objectName: "host"; anchors.fill: parent }
}
)";

} // namespace mz::test

namespace mz::test {

// The section reads both flags from its parent, so a test that sets them on the root switches the
// section while it is shown. The count stays 0, which makes this the empty section.
inline const char* const assetsKindSectionScene = R"(
import QtQuick
import Mozhou.Workbench.Assets
Item {
    property bool editable: true
    property bool canRegenerate: false
    AssetKindSection {
        width: 700
        title: "道具列表"
        kind: "prop"
        count: 0
        regenerateLabel: "当前无资产"
        canRegenerate: parent.canRegenerate
        editable: parent.editable
    }
}
)";

} // namespace mz::test

namespace mz::test {

// The wide page's result board over its model, with the step's dialogs opening over the scene.
inline const char* const assetsResultBoardScene = R"(
import QtQuick
import Mozhou.Workbench.Assets
Rectangle {
    id: root
    color: "#171512"
    property AssetsResultBoardModel model: null
    AssetsResultBoard {
        objectName: "board"
        anchors.fill: parent
        anchors.margins: 20
        model: root.model
        dialogContext: root
    }
}
)";

} // namespace mz::test

namespace mz::test {

// The step's view at a given width over its three models, with a stand-in copy history and file picker.
inline const char* const assetsStepViewScene = R"(
import QtQuick
import Mozhou.Workbench.Assets
Rectangle {
    id: root
    objectName: "step-context"
    color: "#171512"
    property AssetsStepMobileModel mobileModel: null
    property AssetsResultBoardModel boardModel: null
    property AssetsComposerModel composerModel: null
    property int picks: 0
    QtObject {
        id: picker
        signal picked(string name, var bytes)
        function pick() { root.picks += 1; picked("剧本.txt", "第一集"); }
    }
    AssetsStepView {
        objectName: "view"
        anchors.fill: parent
        mobileModel: root.mobileModel
        boardModel: root.boardModel
        composerModel: root.composerModel
        filePicker: picker
        dialogContext: root
        history: Component {
            Rectangle { objectName: "copy-history"; color: "#222" }
        }
    }
}
)";

} // namespace mz::test
