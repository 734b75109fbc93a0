/*
 * Supplies the page the script step tests run against: fixed view data, and bundles whose actions
 * only record that they were called. A test takes standardView, changes it and passes it to
 * bundle, or to bundleWithoutActions when the callbacks should be absent. Every bundle from one
 * double points at the same two text fields and call record, so texts and calls carry over when a
 * test sets a new bundle.
 */
#include "ScriptStepViewSupport.h"

namespace mz::test {

ScriptStepPageDouble::ScriptStepPageDouble() = default;

WorkbenchModelOptions ScriptStepPageDouble::modelOptions() {
    WorkbenchModelOptions options;
    WorkbenchModelOption text1{11, QStringLiteral("墨舟文本 Pro"), {}, {}, {}, {}, std::nullopt};
    WorkbenchModelOption text2{12, QStringLiteral("墨舟文本 Lite"), {}, {}, {}, {}, std::nullopt};
    WorkbenchModelOption image1{21, QStringLiteral("墨舟画境 2"), {}, {}, {}, {}, std::nullopt};
    WorkbenchModelOption video1{31,
                                QStringLiteral("墨舟影像"),
                                {},
                                {QStringLiteral("9:16"), QStringLiteral("16:9")},
                                {QStringLiteral("720p"), QStringLiteral("1080p")},
                                {5, 10},
                                5};
    // Shares only 16:9 with the first video model. A switch from 9:16, 720p and 5 s therefore has
    // to replace all three values, giving 16:9, 480p and 4 s.
    WorkbenchModelOption video2{
        32, QStringLiteral("墨舟影像极速"), {}, {QStringLiteral("16:9")}, {QStringLiteral("480p")}, {4}, std::nullopt};
    options.textModels = {text1, text2};
    options.imageModels = {image1};
    options.videoModels = {video1, video2};
    return options;
}

// A complete, consistent state: the context's ids exist in modelOptions, and its ratio, resolution
// and duration are ones model 31 lists. A test can thus spoil one field and know the cause of the
// result.
ScriptStepViewData ScriptStepPageDouble::standardView() {
    ScriptStepViewData view;
    view.projectId = 7;
    view.ideaText = QStringLiteral("港口小镇的灯塔守望者");
    view.modelOptions = modelOptions();
    WorkbenchProjectContext context;
    context.textModelId = 11;
    context.imageModelId = 21;
    context.videoModelId = 31;
    context.videoRatio = QStringLiteral("9:16");
    context.videoResolution = QStringLiteral("720p");
    context.videoDuration = 5;
    view.projectContext = context;
    view.contextVersion = 3;
    view.inputVersion = 4;
    view.styleLabel = QStringLiteral("未选择");
    return view;
}

ScriptStepBundle ScriptStepPageDouble::bundleWithoutActions(ScriptStepViewData view) const {
    ScriptStepBundle bundle;
    bundle.view = std::move(view);
    // The method is const but the bundle needs fields that can be edited, so the double itself
    // must not be a const object. The pointers do not own the fields, so the double has to outlive
    // the bundle's use.
    bundle.ideaField = const_cast<DraftTextController*>(&idea);
    bundle.scriptField = const_cast<DraftTextController*>(&script);
    return bundle;
}

ScriptStepBundle ScriptStepPageDouble::bundle(ScriptStepViewData view) const {
    ScriptStepBundle bundle = bundleWithoutActions(std::move(view));
    // Each callback holds its own share of the record, so it stays valid however long the model
    // keeps the actions.
    const std::shared_ptr<ScriptStepCalls> c = calls;
    ScriptStepActions& a = bundle.actions;
    // The shared log gives the order across actions, the typed lists give the arguments; the text
    // field is left alone.
    a.editIdeaText = [c](const QString& text) {
        c->log.append(QStringLiteral("editIdeaText"));
        c->ideaTexts.append(text);
    };
    a.setIdeaReferences = [c](const QList<QVariantMap>& references) {
        c->log.append(QStringLiteral("setIdeaReferences"));
        c->ideaReferences.append(references);
    };
    a.editScriptText = [c](const QString& text) {
        c->log.append(QStringLiteral("editScriptText"));
        c->scriptTexts.append(text);
    };
    a.generateScript = [c] { c->log.append(QStringLiteral("generateScript")); };
    a.polishScript = [c] { c->log.append(QStringLiteral("polishScript")); };
    a.continueToAssets = [c] { c->log.append(QStringLiteral("continueToAssets")); };
    a.createProjectFromUpload = [c](const QString& name, const QByteArray& bytes) {
        c->log.append(QStringLiteral("createProjectFromUpload"));
        c->imports.append({name, bytes});
    };
    a.removeScriptFile = [c] { c->log.append(QStringLiteral("removeScriptFile")); };
    a.selectTextModel = [c](const QString& id) {
        c->log.append(QStringLiteral("selectTextModel"));
        c->textModels.append(id);
    };
    a.selectImageModel = [c](const QString& id) {
        c->log.append(QStringLiteral("selectImageModel"));
        c->imageModels.append(id);
    };
    a.selectVideoSettings = [c](const ScriptVideoSettings& settings) {
        c->log.append(QStringLiteral("selectVideoSettings"));
        c->videoSettings.append(settings);
    };
    a.reloadModelOptions = [c] { c->log.append(QStringLiteral("reloadModelOptions")); };
    a.openStylePicker = [c](QObject* context) {
        c->log.append(QStringLiteral("openStylePicker"));
        c->styleContexts.append(context);
    };
    return bundle;
}

// Key and counts derive from the id, so works differ predictably: id 2 gives "work-2", 3000 views
// and 24 forks.
ScriptInspirationWork FakeInspirations::work(qint64 id, const QString& title) {
    ScriptInspirationWork work;
    work.id = id;
    work.workKey = ScriptInspirationWorkRef{QStringLiteral("work-%1").arg(id)};
    work.title = title;
    work.creatorName = QStringLiteral("青岚工作室");
    work.description = QStringLiteral("雨夜的港口，一位老船长在灯塔下等待失散多年的女儿归来。");
    work.viewCount = 1500 * id;
    work.forkCount = 12 * id;
    return work;
}

} // namespace mz::test
