// The custom style form offscreen: the 5 MiB reference limit (by size, before reading), the quota, the form without
// image models, the name's six characters, the cost line, and submit and upload flags.
#include "support/QuickScene.h"
#include "support/TestSupport.h"

#include "AssetsViewSupport.h"

#include "features/account/api/AvatarPicker.h"
#include "features/workbench/assets/ui/StyleDialogs.h"

#include <QTemporaryDir>

#include <stdexcept>

using namespace mz;
using namespace mz::test;

namespace {

// Stands in for the system's file dialog: a test sets `next` before the pick and reads
// `extensions` after it.
class CustomStyleFakePicker final : public AvatarFilePicker {
public:
    // Empty stands for a pick that gave no file. It is copied out and not used up, so it stays set
    // for later picks.
    std::optional<PickedFile> next;
    QStringList extensions;
    QCoro::Task<std::optional<PickedFile>> pickImage(QObject*, QStringList offered) override {
        extensions = offered;
        co_return next;
    }
};

// `used` comes first here, while the limit itself is filled with the maximum first; swapping the
// two would turn 2 of 5 into 5 of 2.
WorkbenchStyleCatalog customStyleCatalog(qint64 used, qint64 max, bool models) {
    WorkbenchStyleCatalog catalog;
    catalog.limit = {max, used};
    // Two models with different prices, of which the second carries the true flag. The tests
    // expect that one to be picked, so 8 points and id 4 show that the form did not simply take
    // the first entry with its 5 points.
    if (models)
        catalog.imageModelOptions = {{3, QStringLiteral("A"), 5, false}, {4, QStringLiteral("B"), 8, true}};
    return catalog;
}

// The promise is completed before its future is handed out, so the form gets a catalog that has
// already arrived and the tests need not play the loading phase.
SharedFuture<WorkbenchStyleCatalog> customStyleReady(const WorkbenchStyleCatalog& catalog) {
    SharedPromise<WorkbenchStyleCatalog> promise;
    promise.complete(catalog);
    return promise.future();
}

} // namespace

// Most tests open the form in a scene through open() and read back what the callbacks of request()
// recorded; the upload test drives a bare model instead, to hold the answer back. The form's model
// goes away when the form closes, so the scene tests keep it in a QPointer, which then turns null.
class CustomStyleFormViewTest : public QObject {
    Q_OBJECT

    std::shared_ptr<CustomStyleFakePicker> m_picker;
    // One entry per upload that started, as "name:size" from request(), or the name alone in the
    // test that replaces the callback.
    QStringList m_uploads;
    QStringList m_warnings;
    QStringList m_submits;
    // What onSubmit answers: true means the style was created. It is read at the moment of
    // submitting, so a test may set it at any time before the click.
    bool m_answer = false;

    // The callbacks capture the test object and not copies of its lists, so what they record is
    // visible to the test at once.
    CustomStyleFormRequest request() {
        CustomStyleFormRequest r;
        r.picker = m_picker;
        r.warn = [this](const QString& message) { m_warnings.append(message); };
        // The lambda is no coroutine itself: it records the call at once and returns the task of a
        // static coroutine, whose arguments live in its own frame. Nothing then depends on the
        // lambda's captures once the call has returned. onSubmit below works the same way.
        r.uploadReferenceImage = [this](QString name, QByteArray bytes) -> QCoro::Task<std::optional<QString>> {
            m_uploads.append(name + QLatin1Char(':') + QString::number(bytes.size()));
            return customStyleUploaded();
        };
        r.onSubmit = [this](QString name, QString prompt, std::optional<QString> reference, bool generate,
                            std::optional<qint64> modelId) -> QCoro::Task<bool> {
            // Joins the five arguments into one line that a test can compare whole, with "none"
            // for an absent reference or model. The name 水墨 with an empty prompt, no reference and
            // model 4 gives "水墨||none|generate|4".
            m_submits.append(QStringList{name, prompt, reference.value_or(QStringLiteral("none")),
                                         generate ? QStringLiteral("generate") : QStringLiteral("plain"),
                                         modelId ? QString::number(*modelId) : QStringLiteral("none")}
                                 .join(QLatin1Char('|')));
            return customStyleAnswer(m_answer);
        };
        return r;
    }
    // The spaces around the answer are deliberate: the form has to trim them before it shows or
    // submits the URL.
    static QCoro::Task<std::optional<QString>> customStyleUploaded() {
        co_return QStringLiteral("  assets/images/home/RNU9LFV.png  ");
    }
    static QCoro::Task<bool> customStyleAnswer(bool answer) { co_return answer; }
    // Takes the future by value, so the waiting coroutine keeps its own handle even when the test
    // replaces or resets the promise.
    static QCoro::Task<std::optional<QString>> customStyleUploadOf(SharedFuture<std::optional<QString>> answer) {
        co_return co_await answer;
    }
    // Returns null when the scene does not load or the form does not open, so callers check the
    // result first. The catalog is given after opening, and settling afterwards lets the notice,
    // the price and the layout follow it before a test clicks.
    CustomStyleFormModel* open(QuickScene& scene, const WorkbenchStyleCatalog& catalog) {
        if (!scene.load(assetsDialogHostScene, {800, 760}))
            return nullptr;
        CustomStyleFormModel* model = openCustomStyleForm(scene.item("host"), nullptr, request());
        if (model)
            model->setCatalog(customStyleReady(catalog));
        scene.settle();
        return model;
    }

private slots:
    // Qt Test runs this before each test function and before each data row, so no row sees the
    // records or the picker of the one before.
    void init() {
        m_picker = std::make_shared<CustomStyleFakePicker>();
        m_uploads.clear();
        m_warnings.clear();
        m_submits.clear();
        m_answer = false;
    }

    // 5 MiB is 5 * 1024 * 1024 = 5,242,880 bytes. The limit itself is accepted and one byte more
    // is refused, once for a file given as bytes and once for a file given as a path.
    void theReferenceImageIsAtMostFiveMebibytes_data() {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<bool>("asPath");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("5,242,880 bytes") << qint64(5242880) << false << true;
        QTest::newRow("5,242,881 bytes") << qint64(5242881) << false << false;
        QTest::newRow("5,242,880 bytes on disk") << qint64(5242880) << true << true;
        QTest::newRow("5,242,881 bytes on disk") << qint64(5242881) << true << false;
    }
    void theReferenceImageIsAtMostFiveMebibytes() {
        QFETCH(qint64, size);
        QFETCH(bool, asPath);
        QFETCH(bool, accepted);
        QTemporaryDir dir;
        PickedFile picked;
        picked.name = QStringLiteral("ref.png");
        if (asPath) {
            QFile file(dir.filePath(QStringLiteral("ref.png")));
            QVERIFY(file.open(QIODevice::WriteOnly));
            // Resizing gives the file its length without filling five megabytes by hand; the
            // content is of no matter to this test.
            QVERIFY(file.resize(size));
            picked.path = file.fileName();
        } else {
            picked.bytes = QByteArray(size, 'x');
        }
        // Set before the form opens, since the click below runs the pick to its end and the checks
        // follow directly.
        m_picker->next = picked;
        QuickScene scene;
        QPointer<CustomStyleFormModel> model = open(scene, customStyleCatalog(0, 5, true));
        QVERIFY(model);
        QCOMPARE(scene.item("custom-style-reference")->property("semanticLabel").toString(),
                 QStringLiteral("上传风格参考图"));
        scene.click("custom-style-reference");
        // The form tells the picker which extensions to offer, and the order counts in this
        // comparison.
        QCOMPARE(m_picker->extensions, (QStringList{"jpg", "jpeg", "png", "webp"}));
        if (accepted) {
            // The size is that of the bytes handed to the upload, so for a file on disk this also
            // shows that it was read whole.
            QCOMPARE(m_uploads, QStringList{QStringLiteral("ref.png:%1").arg(size)});
            QVERIFY(m_warnings.isEmpty());
            QCOMPARE(model->referenceImageUrlText(), QStringLiteral("assets/images/home/RNU9LFV.png"));
            // The control changes its label from uploading to replacing once a reference is set,
            // which is what a screen reader announces.
            QCOMPARE(scene.item("custom-style-reference")->property("semanticLabel").toString(),
                     QStringLiteral("更换风格参考图"));
            QVERIFY(scene.item("style-reference-preview-assets/images/home/RNU9LFV.png"));
        } else {
            QVERIFY(m_uploads.isEmpty());
            QCOMPARE(m_warnings, QStringList{QStringLiteral("参考图需为 jpg / png / webp，且不超过 5MB")});
            QVERIFY(model->referenceImageUrlText().isEmpty());
        }
        // Holds on both paths: a refused file must not leave the form waiting, and a finished
        // upload must have let go of the flag.
        QVERIFY(!model->uploading());
    }

    void theQuotaAndTheModelsDecideTheFormsNoticeAndPrice_data() {
        QTest::addColumn<qint64>("used");
        QTest::addColumn<bool>("models");
        QTest::addColumn<QString>("notice");
        QTest::addColumn<bool>("canSubmit");
        QTest::addColumn<QString>("accessible");
        QTest::addColumn<bool>("costShown");
        // With a maximum of 5, two used leaves room and five used is the limit reached. The price
        // stays visible at the limit, whereas without models there is no price, yet the form can
        // still be submitted.
        QTest::newRow("room and models") << qint64(2) << true << "" << true << "创建风格，消耗 8 积分" << true;
        QTest::newRow("quota reached") << qint64(5) << true << "自定义风格数量已达上限" << false
                                       << "创建风格，消耗 8 积分" << true;
        QTest::newRow("no image models") << qint64(0) << false << "参考图生成暂不可用" << true << "创建风格" << false;
    }
    void theQuotaAndTheModelsDecideTheFormsNoticeAndPrice() {
        QFETCH(qint64, used);
        QFETCH(bool, models);
        QFETCH(QString, notice);
        QFETCH(bool, canSubmit);
        QFETCH(QString, accessible);
        QFETCH(bool, costShown);
        QuickScene scene;
        QPointer<CustomStyleFormModel> model = open(scene, customStyleCatalog(used, 5, models));
        QVERIFY(model);
        // An empty expected text means the notice has nothing to say, not that its item is absent.
        QCOMPARE(scene.item("custom-style-notice")->property("text").toString(), notice);
        QQuickItem* create = scene.item("custom-style-create");
        QCOMPARE(create->property("hasAction").toBool(), canSubmit);
        QCOMPARE(create->property("semanticLabel").toString(), accessible);
        QCOMPARE(scene.shown("custom-style-create-cost"), costShown);
        if (costShown)
            QCOMPARE(scene.item("custom-style-create-cost")->property("text").toString(),
                     QStringLiteral("消耗 8 积分"));
        // Clicking the button anyway shows that it is without effect, beyond merely looking
        // disabled. The rest of the test needs a form that can submit, so this row ends here.
        if (!canSubmit) {
            scene.click(create);
            QVERIFY(m_submits.isEmpty());
            QVERIFY(!scene.save(QStringLiteral("custom-style-quota.png")).isEmpty());
            return;
        }
        model->nameInput()->setText(QStringLiteral("水墨"));
        scene.click(create);
        // Without models the style is submitted plain and with no model id, so no generation is
        // asked for.
        QCOMPARE(m_submits, QStringList{models ? QStringLiteral("水墨||none|generate|4")
                                               : QStringLiteral("水墨||none|plain|none")});
        // Not created: the form stays and can be used again.
        QVERIFY(model && model->isShown());
        QVERIFY(!model->submitting());
        QCOMPARE(scene.item("custom-style-create-label")->property("text").toString(), QStringLiteral("创建风格"));
        if (models)
            QVERIFY(!scene.save(QStringLiteral("custom-style-form.png")).isEmpty());
    }

    void theNameTakesSixCharacters_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("kept");
        QTest::newRow("6") << "abcdef"
                           << "abcdef";
        QTest::newRow("7") << "abcdefg"
                           << "abcdef";
    }
    void theNameTakesSixCharacters() {
        QFETCH(QString, typed);
        QFETCH(QString, kept);
        QuickScene scene;
        QPointer<CustomStyleFormModel> model = open(scene, customStyleCatalog(0, 5, true));
        // The click gives the field the focus. The letters then go to the window as key presses,
        // so the field's own limit applies, which setting the text from C++ might pass by.
        scene.click("custom-style-name");
        for (const QChar c : typed)
            QTest::keyClick(scene.window(), c.toLatin1());
        scene.settle();
        QCOMPARE(model->nameInput()->text(), kept);
    }

    void aCreatedStyleClosesTheFormOnce() {
        m_answer = true;
        QuickScene scene;
        QPointer<CustomStyleFormModel> model = open(scene, customStyleCatalog(0, 5, true));
        model->nameInput()->setText(QStringLiteral("我的"));
        model->promptInput()->setText(QStringLiteral("胶片"));
        scene.click("custom-style-create");
        QCOMPARE(m_submits.size(), 1);
        // The model is deleted some time after the answer, so this waits for the QPointer to turn
        // null. The submit count above was taken from a single click.
        QTRY_VERIFY(!model);
        QVERIFY(!scene.item("custom-style-dialog"));
    }

    // The upload's answer: a URL replaces the reference, spaces or none keep it, a failure is silent; while an
    // upload runs no second pick starts, and a form closed meanwhile changes nothing.
    void theUploadsAnswerDecidesTheReference_data() {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("fails");
        QTest::addColumn<QString>("kept");
        QTest::newRow("a new URL") << "  https://cdn.example/b.png " << false << "https://cdn.example/b.png";
        QTest::newRow("spaces") << "   " << false << "https://cdn.example/a.png";
        QTest::newRow("none") << QString() << false << "https://cdn.example/a.png";
        QTest::newRow("a failure") << QString() << true << "https://cdn.example/a.png";
        QTest::newRow("closed meanwhile") << "https://cdn.example/c.png" << false << "";
    }
    // Runs the model without a scene, with an upload that stays open until the test completes it.
    // The first upload sets a.png, so that the second has a reference to replace or to keep.
    void theUploadsAnswerDecidesTheReference() {
        QFETCH(QString, answer);
        QFETCH(bool, fails);
        QFETCH(QString, kept);
        // The empty expectation only marks the row that closes the form; what that row really
        // expects is a.png, as the last comparison spells out.
        const bool closeMeanwhile = kept.isEmpty();
        PickedFile picked;
        picked.name = QStringLiteral("ref.png");
        picked.bytes = QByteArray(16, 'x');
        m_picker->next = picked;
        // Holds a promise from the moment an upload begins, so waiting for it to be filled means
        // waiting for the upload call. It is declared before the model because the callback refers
        // to it.
        std::optional<SharedPromise<std::optional<QString>>> pending;
        CustomStyleFormRequest r = request();
        r.uploadReferenceImage = [this, &pending](QString name, QByteArray) {
            m_uploads.append(name);
            pending.emplace();
            return customStyleUploadOf(pending->future());
        };
        CustomStyleFormModel model(r);
        model.setCatalog(customStyleReady(customStyleCatalog(0, 5, true)));
        // A first upload sets the reference.
        QCoro::Task<> first = model.pickReferenceImage(nullptr);
        QTRY_VERIFY(pending);
        pending->complete(QStringLiteral("https://cdn.example/a.png"));
        QTRY_VERIFY(!model.uploading());
        QCOMPARE(model.referenceImageUrlText(), QStringLiteral("https://cdn.example/a.png"));
        // Emptied so that the next wait sees the second upload's promise and not the one already
        // completed.
        pending.reset();
        m_picker->next = picked;
        QCoro::Task<> second = model.pickReferenceImage(nullptr);
        QTRY_VERIFY(pending);
        QVERIFY(model.uploading());
        QVERIFY(!model.canPick());
        // A file is ready for this third pick as well, so the upload count of 2 comes from the
        // model refusing and not from an empty picker. Had it started an upload, the callback
        // would also have replaced the promise that the second one waits for.
        m_picker->next = picked;
        QCoro::Task<> ignored = model.pickReferenceImage(nullptr);
        QCOMPARE(m_uploads.size(), 2);
        if (closeMeanwhile)
            model.close();
        // A null text becomes "no URL", while the row of spaces is not null and arrives as a URL
        // that is blank after trimming. The failing row is null too but is handled before that
        // distinction.
        if (fails)
            pending->fail(std::make_exception_ptr(std::runtime_error("upload failed")));
        else
            pending->complete(answer.isNull() ? std::nullopt : std::optional<QString>(answer));
        QTRY_VERIFY(second.isReady());
        // After closing, the late answer leaves even the uploading flag as it was, so it is still
        // true in that row and false in the others.
        QCOMPARE(model.uploading(), closeMeanwhile);
        QCOMPARE(model.referenceImageUrlText(), closeMeanwhile ? QStringLiteral("https://cdn.example/a.png") : kept);
        QVERIFY(m_warnings.isEmpty());
    }

    void escapeClosesTheForm() {
        QuickScene scene;
        QPointer<CustomStyleFormModel> model = open(scene, customStyleCatalog(0, 5, true));
        scene.key(Qt::Key_Escape);
        // Waits for the model to be deleted and not just hidden; a form dismissed this way must
        // not submit.
        QTRY_VERIFY(!model);
        QVERIFY(m_submits.isEmpty());
    }
};

// The test class is declared in a source file, so moc's output has to be included here, after the
// class is complete.
MZ_TEST(CustomStyleFormViewTest)
#include "CustomStyleFormViewTest.moc"
