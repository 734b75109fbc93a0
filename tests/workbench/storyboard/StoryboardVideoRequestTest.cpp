// How a shot video request follows from the storyboard and its local draft, and the JSON forms it travels in.
#include "support/TestSupport.h"

#include "features/workbench/storyboard/controller/StoryboardController.h"
#include "features/workbench/storyboard/data/WorkbenchV2StoryboardGateway.h"
#include "features/workbench/storyboard/model/CompactJsonWriter.h"
#include "features/workbench/storyboard/model/StoryboardShotDrafts.h"
#include "features/workbench/storyboard/model/StoryboardVideoRequest.h"

#include "features/workbench/operations/pricing/WorkbenchQuoteProviders.h"
#include "features/workbench/operations/pricing/WorkbenchQuoteRunner.h"

#include "core/result/Exceptions.h"

#include <nlohmann/json.hpp>

using namespace mz;
using namespace mz::test;

namespace {

// Sixty-four characters, the length the repository accepts. The storyboard below stores it padded
// with blanks, so a request that equals this constant also shows that the hash was trimmed.
const QString kServerHash = QString(64, QLatin1Char('c'));

// The name snapshot is what the final prompt shows: this mention turns into "@Lin" behind whatever
// text stands before it. The asset id becomes the middle part of the reference key, as in
// "script_copy_asset:12:".
MentionSegment storyboardVideoRequestScriptMention(const QString& id, const QString& assetId) {
    MentionSegment m;
    m.mentionId = id;
    m.scriptAssetId = assetId;
    m.nameSnapshot = QStringLiteral("Lin");
    return m;
}

// The saved shot that the tests start from. Its content version 6, prompt version 2, config
// version 3 and model 11 all differ, so a request that took one for another would fail the
// comparisons.
WorkbenchV2Storyboard storyboardVideoRequestStoryboard() {
    WorkbenchV2Storyboard s;
    s.id = QStringLiteral("31");
    s.title = QStringLiteral("镜头1");
    s.contentVersion = 6;
    s.promptVersion = 2;
    s.videoModelId = 11;
    s.storyboardVideoConfigVersion = 3;
    s.durationMs = 5000;
    // The prompt mentions asset 12, the same one that is linked below. Edits that keep this
    // mention leave the reference set as it is; edits that drop it change the set and with it the
    // hash.
    s.promptDocument = StoryboardPromptDocument(
        {TextSegment{QStringLiteral("A ")},
         storyboardVideoRequestScriptMention(QStringLiteral("remote:31:1"), QStringLiteral("12"))});
    s.linkedAssetKeys = {QStringLiteral("12")};
    s.resolvedReferenceImagesHash = QStringLiteral("  ") + kServerHash + QStringLiteral(" ");
    return s;
}

// The draft is built over an empty workbench state, so it mirrors the storyboard and has no edits
// yet. Tests lay their changes over it with copyWith, which is what fills changedFields().
StoryboardShotDraft storyboardVideoRequestDraftOf(const WorkbenchV2Storyboard& s) {
    WorkbenchState state;
    return buildInitialStoryboardDraft(state, s).storyboardDrafts.value(s.id);
}

// Comparing the dumped text pins the order of the keys as well as their values. The order matters
// because the draft hash is taken over serialized bytes.
QString bodyText(const Json& value) {
    return QString::fromStdString(value.dump());
}

} // namespace

class StoryboardVideoRequestTest : public QObject {
    Q_OBJECT

private slots:
    // With no draft, the request is made from the storyboard alone. The JSON then leaves out the
    // touched flag altogether instead of sending it as false.
    void withoutADraftTheStoredVersionsAndHashGo() {
        WorkbenchV2Storyboard s = storyboardVideoRequestStoryboard();
        s.resolvedReferenceImagesHash = QStringLiteral(" short ");
        const StoryboardVideoGenerationRequest request = buildStoryboardVideoRequest(std::nullopt, s, 9);
        QCOMPARE(request.scriptCopyId, 9);
        QCOMPARE(request.contentVersion, 6);
        QCOMPARE(request.promptVersion, 2);
        // Trimmed but not checked here: the repository refuses a hash that is not 64 characters long.
        QCOMPARE(request.resolvedReferenceImagesHash, QStringLiteral("short"));
        QVERIFY(!request.draft);
        QVERIFY(!request.videoConfigTouched);
        QCOMPARE(bodyText(request.toJson()),
                 QStringLiteral(R"({"contentVersion":6,"promptVersion":2,"resolvedReferenceImagesHash":"short"})"));
    }

    // The title is not part of what a video is made from, so an edited title gives the same
    // request as no draft at all: no draft, no hash of it and no touched flag.
    void aTitleOnlyEditSendsNoDraft() {
        const WorkbenchV2Storyboard s = storyboardVideoRequestStoryboard();
        StoryboardShotDraftChanges edit;
        edit.title = QStringLiteral("新标题");
        const StoryboardShotDraft draft = storyboardVideoRequestDraftOf(s).copyWith(edit);
        const StoryboardVideoGenerationRequest request = buildStoryboardVideoRequest(draft, s, 9);
        QVERIFY(!request.draft);
        QVERIFY(!request.videoConfigTouched);
        QCOMPARE(request.resolvedReferenceImagesHash, kServerHash);
        const Json json = request.toJson();
        QVERIFY(!json.contains("draftHash"));
        QVERIFY(!json.contains("videoConfigTouched"));
        QVERIFY(!json.contains("draft"));
    }

    // Editing the prompt puts a draft in the request, but one that carries the prompt and its
    // references only. The model and the duration stay empty, which leaves the stored settings in
    // force.
    void aPromptEditSendsTheDraftWithoutSettings() {
        const WorkbenchV2Storyboard s = storyboardVideoRequestStoryboard();
        StoryboardShotDraftChanges edit;
        // Only the text changes, from "A " to "B ". The mention keeps its id and its asset, so the
        // references match those of the stored prompt.
        edit.promptDocument = StoryboardPromptDocument(
            {TextSegment{QStringLiteral("B ")},
             storyboardVideoRequestScriptMention(QStringLiteral("remote:31:1"), QStringLiteral("12"))});
        // The draft holds a model and a duration, but untouched settings do not travel.
        const StoryboardShotDraft draft = storyboardVideoRequestDraftOf(s).copyWith(edit);
        // Checks the premise: the draft really holds model 11. The empty model in the request
        // below therefore comes from leaving untouched settings out, not from a draft that never
        // had one.
        QCOMPARE(draft.videoModelId(), std::optional<qint64>(11));
        const StoryboardVideoGenerationRequest request = buildStoryboardVideoRequest(draft, s, 9);
        QVERIFY(request.draft);
        // The text "B " and the mention's "@Lin" are joined as they stand, the blank coming from
        // the text segment.
        QCOMPARE(request.draft->finalPrompt, QStringLiteral("B @Lin"));
        QVERIFY(!request.draft->useAutoPrompt);
        QVERIFY(!request.draft->videoModelId);
        QVERIFY(!request.draft->videoDuration);
        QCOMPARE(request.draft->promptAssetRefs,
                 (QList<StoryboardPromptAssetRef>{{QStringLiteral("script_copy_asset:12:"), true}}));
        // The same references as the stored prompt: the server's hash stays.
        QCOMPARE(request.resolvedReferenceImagesHash, kServerHash);
        // The config version goes along only when settings were touched, as the snapshot those
        // settings were based on.
        QVERIFY(!request.storyboardVideoConfigVersion);
        // Hashed here from the request's draft, then expected word for word in the body, so the
        // hash that is sent must belong to the draft that is sent.
        const QString draftHash = storyboardDraftHash(*request.draft);
        // What the gateway sends: the request's keys, the authorization's key and token before "draft".
        const PricingOperationAuthorization authorization{PricingTask::storyboardGeneration, QStringLiteral("idem-1"),
                                                          QStringLiteral("tok")};
        // Once a draft is present, the touched flag is written even when it is false, unlike in
        // the title-only request. The mutation id and the quote token come after the request's own
        // keys, and the draft closes the body.
        QCOMPARE(bodyText(WorkbenchV2StoryboardRepository::videoGenerationBody(
                     storyboardVideoGenerationArgs(request, authorization, 3, 12))),
                 QStringLiteral("{\"contentVersion\":6,\"promptVersion\":2,\"resolvedReferenceImagesHash\":\"") +
                     kServerHash + QStringLiteral("\",\"draftHash\":\"") + draftHash +
                     QStringLiteral(
                         "\",\"videoConfigTouched\":false,\"clientMutationId\":\"idem-1\",\"pointQuoteToken\":\"tok\","
                         R"("draft":{"finalPrompt":"B @Lin","useAutoPrompt":false,"promptAssetRefs":)"
                         R"([{"canonicalRefKey":"script_copy_asset:12:","useAsReferenceImage":true}]}})"));
    }

    // The service hashes the draft bytes it received: whatever the prompt holds, those are the bytes hashed here.
    void theDraftHashIsTakenOverTheSentBytes_data() {
        // The "sent" column is the whole final prompt, so it ends in "@Lin" from the mention that
        // the test puts behind the text.
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("sent");
        // A QString can hold half of a surrogate pair, but UTF-8 cannot encode it. The half is
        // replaced by U+FFFD, and the hash has to be taken after that replacement, or it would not
        // match the bytes that leave.
        QTest::newRow("a lone high surrogate")
            << (QStringLiteral("雨") + QChar(0xD83D) + QStringLiteral(" ")) << QStringLiteral("雨\uFFFD @Lin");
        QTest::newRow("a lone low surrogate")
            << (QChar(0xDE00) + QStringLiteral("夜 ")) << QStringLiteral("\uFFFD夜 @Lin");
        // The two halves together form one code point, so the text passes through unchanged.
        QTest::newRow("a whole emoji") << QStringLiteral("\U0001F600 ") << QStringLiteral("\U0001F600 @Lin");
    }
    // Builds the full body, serializes it, parses it again and compares the hash it carries with
    // one computed from the draft that was received.
    void theDraftHashIsTakenOverTheSentBytes() {
        QFETCH(QString, text);
        QFETCH(QString, sent);
        const WorkbenchV2Storyboard s = storyboardVideoRequestStoryboard();
        StoryboardShotDraftChanges edit;
        edit.promptDocument = StoryboardPromptDocument(
            {TextSegment{text},
             storyboardVideoRequestScriptMention(QStringLiteral("remote:31:1"), QStringLiteral("12"))});
        const StoryboardShotDraft draft = storyboardVideoRequestDraftOf(s).copyWith(edit);
        const StoryboardVideoGenerationRequest request = buildStoryboardVideoRequest(draft, s, 9);
        QVERIFY(request.draft);
        const PricingOperationAuthorization authorization{PricingTask::storyboardGeneration, QStringLiteral("idem-1"),
                                                          QStringLiteral("tok")};
        const Json body = WorkbenchV2StoryboardRepository::videoGenerationBody(
            storyboardVideoGenerationArgs(request, authorization, 3, 12));
        // The bytes on the wire, read back as the service reads them.
        const Json received = Json::parse(body.dump());
        // Dumping the parsed draft gives back the sent bytes only as long as Json keeps the key
        // order and escapes text the same way both times. A sorted or indented dump would hash
        // differently.
        const QByteArray draftBytes = QByteArray::fromStdString(received.at("draft").dump());
        QCOMPARE(QString::fromStdString(received.at("draftHash").get<std::string>()), sha256Hex(draftBytes));
        QCOMPARE(QString::fromStdString(received.at("draft").at("finalPrompt").get<std::string>()), sent);
    }

    // The new prompt is plain text, so the mention of asset 12 is gone and the draft's reference
    // set is empty. The server's hash describes the old set and must not be sent for the new one.
    void changedReferencesHashTheDraftsSet() {
        const WorkbenchV2Storyboard s = storyboardVideoRequestStoryboard();
        StoryboardShotDraftChanges edit;
        edit.promptDocument = StoryboardPromptDocument({TextSegment{QStringLiteral("只有文字")}});
        const StoryboardShotDraft draft = storyboardVideoRequestDraftOf(s).copyWith(edit);
        // An empty set still has a hash of its own; it does not fall back to the stored value.
        QCOMPARE(requestReferenceHash(draft, s), resolvedReferenceImagesHashOf({}));
        // A hash passed as the fourth argument beats the computed one. It is taken as given:
        // "override" is not 64 characters long and still passes at this stage.
        QCOMPARE(buildStoryboardVideoRequest(draft, s, 9, QStringLiteral("override")).resolvedReferenceImagesHash,
                 QStringLiteral("override"));
    }

    // Seconds come from videoDuration when it is set, otherwise from durationMs, rounded and then
    // held between 1 and 2147483648. The first two rows sit on either side of the half second: 2.5
    // gives 3 and 2.499 gives 2.
    void touchedSettings_data() {
        QTest::addColumn<qint64>("durationMs");
        QTest::addColumn<std::optional<qint64>>("videoDuration");
        QTest::addColumn<qint64>("expectedSeconds");
        QTest::newRow("2500 ms rounds half up") << qint64(2500) << std::optional<qint64>() << qint64(3);
        QTest::newRow("2499 ms rounds down") << qint64(2499) << std::optional<qint64>() << qint64(2);
        QTest::newRow("400 ms is at least 1 s") << qint64(400) << std::optional<qint64>() << qint64(1);
        // The 2500 ms would give 3, so the 8 shows that the set seconds are used without looking
        // at the milliseconds.
        QTest::newRow("set seconds win") << qint64(2500) << std::optional<qint64>(8) << qint64(8);
        // The upper bound does not fit 32 bits.
        QTest::newRow("bound") << std::numeric_limits<qint64>::max() << std::optional<qint64>() << qint64(2147483648LL);
        // 2147483647.499 s rounds down to 2147483647, one below the bound, and so goes through
        // unclamped.
        QTest::newRow("just under the bound")
            << qint64(2147483647499LL) << std::optional<qint64>() << qint64(2147483647LL);
        // 2147483648.5 s would round up to 2147483649, so the bound brings it back to 2147483648.
        QTest::newRow("just over the bound")
            << qint64(2147483648500LL) << std::optional<qint64>() << qint64(2147483648LL);
    }
    // Each row changes the ratio, which is enough to count as touching the settings. The request
    // then carries the whole set, model and duration included, and not just the field that was
    // edited.
    void touchedSettings() {
        QFETCH(qint64, durationMs);
        QFETCH(std::optional<qint64>, videoDuration);
        QFETCH(qint64, expectedSeconds);
        const WorkbenchV2Storyboard s = storyboardVideoRequestStoryboard();
        StoryboardShotDraftFields fields = storyboardVideoRequestDraftOf(s).fields();
        fields.durationMs = durationMs;
        // The initial draft brings a duration of its own. Without this reset it would win over
        // durationMs, and the rounding rows would test nothing.
        fields.videoDuration.reset();
        StoryboardShotDraftChanges edit;
        edit.videoRatio = QStringLiteral("16:9");
        edit.videoDuration = videoDuration;
        const StoryboardShotDraft draft = StoryboardShotDraft(fields).copyWith(edit);
        // Checks the premise that the ratio counts as a change of the video settings; the touched
        // flag asserted below follows from it.
        QVERIFY(draft.changedFields().contains(StoryboardDraftField::videoConfig));
        const StoryboardVideoGenerationRequest request = buildStoryboardVideoRequest(draft, s, 9);
        QVERIFY(request.videoConfigTouched);
        QCOMPARE(request.storyboardVideoConfigVersion, std::optional<qint64>(3));
        QVERIFY(request.draft);
        // The model was not edited, yet it travels, because touched settings are sent complete.
        QCOMPARE(request.draft->videoModelId, std::optional<qint64>(11));
        QCOMPARE(request.draft->videoDuration, std::optional<qint64>(expectedSeconds));
        // Read as 64 bits, since 2147483648 is one more than a 32-bit signed integer can hold.
        QCOMPARE(request.toJson()["draft"]["videoDuration"].get<qint64>(), expectedSeconds);
        // The config version stands right behind the touched flag and before the draft.
        QVERIFY(bodyText(request.toJson())
                    .contains(QStringLiteral(R"("videoConfigTouched":true,)"
                                             "\"storyboardVideoConfigVersion\":3,\"draft\"")));
    }

    // Touched settings need a config version and a model to be based on, and 0 counts as missing
    // for both. A model in the draft makes up for one missing from the storyboard, but nothing
    // makes up for the version.
    void touchedWithoutASnapshotIsAStateError_data() {
        QTest::addColumn<qint64>("configVersion");
        QTest::addColumn<qint64>("storyboardModel");
        QTest::addColumn<std::optional<qint64>>("draftModel");
        QTest::addColumn<bool>("fails");
        QTest::newRow("no config version") << qint64(0) << qint64(11) << std::optional<qint64>(11) << true;
        QTest::newRow("no model anywhere") << qint64(3) << qint64(0) << std::optional<qint64>() << true;
        QTest::newRow("draft model stands in") << qint64(3) << qint64(0) << std::optional<qint64>(4) << false;
    }
    // Runs the same input through the request and through pricing, which report an incomplete
    // snapshot in different ways.
    void touchedWithoutASnapshotIsAStateError() {
        QFETCH(qint64, configVersion);
        QFETCH(qint64, storyboardModel);
        QFETCH(std::optional<qint64>, draftModel);
        QFETCH(bool, fails);
        WorkbenchV2Storyboard s = storyboardVideoRequestStoryboard();
        s.storyboardVideoConfigVersion = configVersion;
        s.videoModelId = storyboardModel;
        StoryboardShotDraftFields fields = storyboardVideoRequestDraftOf(s).fields();
        // Clears the model that the initial draft may have taken over, so that the row's
        // draftModel is the only one the draft can hold.
        fields.videoModelId.reset();
        StoryboardShotDraftChanges edit;
        edit.videoModelId = draftModel;
        // Marks the settings as touched in every row, also in the one where no model is set.
        // Without a touched setting no snapshot would be required, and nothing would fail.
        edit.videoResolution = QStringLiteral("1080p");
        const StoryboardShotDraft draft = StoryboardShotDraft(fields).copyWith(edit);
        // Both branches check the row's expectation, so a missing exception fails the test just as
        // an unexpected StateError does.
        try {
            const StoryboardVideoGenerationRequest request = buildStoryboardVideoRequest(draft, s, 9);
            QVERIFY(!fails);
            QCOMPARE(request.draft->videoModelId, draftModel);
        } catch (const StateError& error) {
            QVERIFY(fails);
            QCOMPARE(error.message(), QStringLiteral("Storyboard video config snapshot is incomplete"));
        }
        // Pricing gives no operation where building the request throws. This call is outside the
        // try block, so an exception escaping from it would fail the test.
        QCOMPARE(storyboardVideoPricingOperation(draft, s, 5, 9).has_value(), !fails);
    }

    // Follows one request through the quote parameters, the key of the watched quote and the
    // controller's pricing request. All three have to describe the same scope, or the price shown
    // would not be the price of what is sent.
    void theQuoteParamsAreTheScopeThatIsPriced() {
        const WorkbenchV2Storyboard s = storyboardVideoRequestStoryboard();
        StoryboardShotDraftChanges edit;
        // A duration edit touches the settings, so the request carries a draft and the key has a
        // draft hash to compare.
        edit.videoDuration = qint64(7);
        const StoryboardShotDraft draft = storyboardVideoRequestDraftOf(s).copyWith(edit);
        const StoryboardVideoGenerationRequest request = buildStoryboardVideoRequest(draft, s, 9);
        const Json params = shotVideoQuoteParams(request, 31);
        // The type and the two ids come first, followed by the request's own fields starting with
        // the content version.
        QVERIFY(bodyText(params).startsWith(
            QStringLiteral(R"({"type":"storyboard_video","scriptCopyId":9,"storyboardId":31,"contentVersion":6,)")));
        // The 5 is the project and the 9 the script copy. The key is built from the draft and the
        // storyboard, independently of the request above, so the comparisons below join two
        // separate paths.
        const std::optional<ShotVideoQuoteKey> key = storyboardVideoPricingOperation(draft, s, 5, 9);
        QVERIFY(key);
        QCOMPARE(key->storyboardId, 31);
        QCOMPARE(key->draftHash, std::optional<QString>(storyboardDraftHash(*request.draft)));
        // The quote provider prices exactly these parameters.
        QCOMPARE(bodyText(shotVideoScope(*key)), bodyText(params));
        // The controller's price request of the press is that watched quote (the storyboard in its payload only).
        const PricingOperationRequest pricing = StoryboardController::shotVideoPricingRequest(5, request, 31);
        QCOMPARE(pricing.task(), PricingTask::storyboardGeneration);
        QVERIFY(!pricing.storyboardId().has_value());
        // Turning the pricing request back into a key gives the watched one, storyboard id
        // included, though its storyboardId() is empty.
        QVERIFY(storyboardVideoOperation(pricing) == key);
    }

    // A quote needs a project, a script copy and a storyboard id that reads as a number above
    // zero. A shot still carrying a placeholder id has no such number and is not priced.
    void pricingNeedsIdsThatAreNumbers_data() {
        QTest::addColumn<std::optional<qint64>>("projectId");
        QTest::addColumn<std::optional<qint64>>("scriptCopyId");
        QTest::addColumn<QString>("storyboardId");
        QTest::addColumn<bool>("priced");
        QTest::newRow("all there") << std::optional<qint64>(5) << std::optional<qint64>(9) << "31" << true;
        QTest::newRow("no project") << std::optional<qint64>() << std::optional<qint64>(9) << "31" << false;
        QTest::newRow("project 0") << std::optional<qint64>(0) << std::optional<qint64>(9) << "31" << false;
        QTest::newRow("no copy") << std::optional<qint64>(5) << std::optional<qint64>() << "31" << false;
        QTest::newRow("placeholder id") << std::optional<qint64>(5) << std::optional<qint64>(9)
                                        << "storyboard-pending-1" << false;
        QTest::newRow("id 0") << std::optional<qint64>(5) << std::optional<qint64>(9) << "0" << false;
    }
    // No draft is passed, so the settings cannot be what stops the pricing; the ids alone decide
    // each row.
    void pricingNeedsIdsThatAreNumbers() {
        QFETCH(std::optional<qint64>, projectId);
        QFETCH(std::optional<qint64>, scriptCopyId);
        QFETCH(QString, storyboardId);
        QFETCH(bool, priced);
        WorkbenchV2Storyboard s = storyboardVideoRequestStoryboard();
        s.id = storyboardId;
        QCOMPARE(storyboardVideoPricingOperation(std::nullopt, s, projectId, scriptCopyId).has_value(), priced);
    }

    // The request body carries the content version but no storyboard id, while the task parameters
    // carry the id but no version. The keys here use underscores, unlike those of the video
    // request.
    void dialogueRegeneration() {
        WorkbenchV2Storyboard s = storyboardVideoRequestStoryboard();
        QCOMPARE(bodyText(dialogueRegenerationOf(s, QStringLiteral("你好")).toJson()),
                 QStringLiteral(R"({"dialogue":"你好","content_version":6})"));
        // The id is kept as the text "31" and written as a number.
        QCOMPARE(bodyText(dialogueRegenerationTaskParams(s, QStringLiteral("你好"))),
                 QStringLiteral(R"({"storyboard_id":31,"dialogue":"你好"})"));
        s.id = QStringLiteral("storyboard-pending-1");
        // A placeholder id cannot become a number. The key stays in the parameters with null
        // instead of being dropped.
        QCOMPARE(bodyText(dialogueRegenerationTaskParams(s, QStringLiteral("x"))),
                 QStringLiteral(R"({"storyboard_id":null,"dialogue":"x"})"));
    }
};

// The class with Q_OBJECT is declared in this source file, so the .moc file has to be included
// after it; otherwise its meta-object code would not be linked.
MZ_TEST(StoryboardVideoRequestTest)
#include "StoryboardVideoRequestTest.moc"
