// The shot script section's state and handlers: card content, the edited duration, inline edits, reordering (by
// drag and by keyboard) shown at once and put back, selection and batch deletion, the add-shot dialog, the
// confirmations, and a read-only section. A publish rewrites the field rows of the shots whose cards read otherwise
// only, and leaves every card as a section given the same inputs afresh shows it.
#include "support/TestSupport.h"

#include "ShotScriptSupport.h"

#include "features/workbench/widgets/shots/ScriptShotCardContent.h"

#include <QSignalSpy>

using namespace mz;
using namespace mz::test;

namespace {

// Fixture for most of the tests below: a section model marked as shown, fed with the sample
// script, whose callbacks record into a shared fake. Tests call the model's handlers, read calls
// from `fake`, failure texts from `toasts` and shown state through the role helpers. The sample
// has episode 11 with shots 101, 102 and 103, and episode 12 with the single shot 201, which is
// what the expected ids rely on.
struct ShotScriptSection {
    std::shared_ptr<ShotScriptFake> fake = std::make_shared<ShotScriptFake>();
    StoryboardScriptSectionModel model;
    QStringList toasts;

    // The section is marked shown because a hidden one does not act on a confirmed question (see
    // deleteOneShotAsksFirst). The sink captures `this`, so the fixture has to stay where it was
    // built; the tests keep it as a local.
    explicit ShotScriptSection(bool locked = false) {
        model.setShown(true);
        model.setFailureSink([this](const QString& text) { toasts.append(text); });
        model.setInputs(shotScriptData(locked), shotScriptCallbacks(fake));
    }
    QVariant card(const QString& episodeId, const QString& shotId, const char* role) const {
        return shotScriptCard(model, episodeId, shotId, role);
    }
    QVariant episode(const QString& episodeId, const char* role) const {
        return shotScriptValue(model.episodes(), episodeId, role);
    }
    // Reads the order from the shown rows, not from the published data, so it also sees a move
    // that has not been answered yet.
    QStringList order(const QString& episodeId = QStringLiteral("11")) const {
        return shotScriptOrder(model, episodeId);
    }
    // Opens a card's inline edit and types into its fields.
    void edit(const QString& shotId, const QHash<QString, QString>& texts) {
        // This is a toggle, so the card must be closed beforehand: on an open card the same call
        // finishes the edit. The texts are keyed by field label, such as "台词", and a QHash gives
        // them in no fixed order, so a test must not depend on which field is typed first.
        model.toggleShotEdit(shotId);
        for (auto it = texts.cbegin(); it != texts.cend(); ++it)
            model.setFieldText(shotId, it.key(), it.value());
    }
};

// Every card's field lists as the section shows them, in order: the shot, then its rows' keys and values.
QList<QVariantList> shotScriptFieldRows(const StoryboardScriptSectionModel& model) {
    // Flattens episodes, shots and field rows into one list, so comparing two results checks the
    // order and number of rows as well as their texts. Comparing with a newly built section is how
    // the publish tests find rows that were left outdated.
    QList<QVariantList> shown;
    for (const KeyedListModel::Row& episode : model.episodes()->rows()) {
        const KeyedListModel* shots = shotScriptShots(model, episode.key);
        for (const KeyedListModel::Row& shot : shots->rows()) {
            // The role carries the field list as a QObject pointer inside a QVariant, so it is
            // taken out as QObject* and then cast. The result is used without a null check: a card
            // is expected to have its list.
            const auto* fields =
                qobject_cast<const KeyedListModel*>(shotScriptValue(shots, shot.key, "fields").value<QObject*>());
            for (const KeyedListModel::Row& row : fields->rows())
                shown.append(QVariantList{shot.key, row.key} + row.values);
        }
    }
    return shown;
}

// Every card's row as the section shows it (without its field list, an object of each section), in order.
QList<QVariantList> shotScriptCardRows(const StoryboardScriptSectionModel& model) {
    // The last value of a card's row is its field list, a pointer that differs between two
    // sections, so it is cut off here. This relies on that position, as does countFields below; a
    // value added after the list would bring the pointer into the comparison.
    QList<QVariantList> shown;
    for (const KeyedListModel::Row& episode : model.episodes()->rows())
        for (const KeyedListModel::Row& shot : shotScriptShots(model, episode.key)->rows())
            shown.append(QVariantList{shot.key} + shot.values.mid(0, shot.values.size() - 1));
    return shown;
}

// The section's list as it stands, each row without its list object (one of each section).
QStringList shotScriptListRows(const StoryboardScriptSectionModel& model) {
    // Empty parts are kept by the join, so the marks stay in their places: a row that is only the
    // first card ends in "|^|", one that is both first and last ends in "|^|$".
    QStringList shown;
    for (const StoryboardScriptSectionRow& row : model.listRows())
        shown.append(QStringList{row.key, row.type, row.episodeId, row.shotId,
                                 row.firstShot ? QStringLiteral("^") : QString(),
                                 row.lastShot ? QStringLiteral("$") : QString()}
                         .join(u'|'));
    return shown;
}

} // namespace

// Qt Test calls each private slot as a test, and a slot with a matching `_data` slot once per row
// of that table. The tests share no members: each builds its own model and fake, so they can run
// alone or in any order.
class StoryboardScriptSectionTest : public QObject {
    Q_OBJECT

private slots:
    void aPublishRewritesTheFieldsOfChangedCardsOnly_data() {
        QTest::addColumn<QString>("change");
        // The number of field rows told as changed in one publish. -1 means the number is not
        // checked, and then only the comparison with a fresh section decides; this is used where
        // cards come, go or change places, or where more than a single text differs.
        QTest::addColumn<int>("changedRows");
        // Whether the section's list (episodes and cards in order) changes.
        QTest::addColumn<bool>("listChanges");
        QTest::newRow("nothing") << "nothing" << 0 << false;
        QTest::newRow("one shot's dialogue") << "dialogue" << 1 << false;
        // Every shot names the character.
        QTest::newRow("a character renamed") << "character" << 4 << false;
        // Only the first episode's first shot names no one else: the name changes where it is named.
        QTest::newRow("a character no shot names renamed") << "unnamed character" << 0 << false;
        QTest::newRow("every asset stamped with a new script version") << "versions" << 0 << false;
        // The character field follows the order of the asset list, so swapping two assets can
        // change a card's text although no name and no shot changed.
        QTest::newRow("two characters swap places") << "characters swapped" << -1 << false;
        QTest::newRow("a character replaced by another") << "character replaced" << -1 << false;
        QTest::newRow("a character added") << "character added" << -1 << false;
        QTest::newRow("shots moved") << "moved" << -1 << true;
        QTest::newRow("a shot removed") << "removed" << -1 << true;
        // Locking changes what the cards offer, not which rows stand in the list, so the list must
        // not be told as changed.
        QTest::newRow("locked") << "locked" << -1 << false;
        QTest::newRow("the episodes in another order") << "episodes swapped" << -1 << true;
        QTest::newRow("an episode left") << "episode removed" << -1 << true;
        QTest::newRow("the last episode left") << "last episode removed" << -1 << true;
    }
    // Publishes a change, takes it back and publishes it again, and after each step compares the
    // updated section with one built from the same data. The row count checks the other side: that
    // the update did not rewrite more than it had to.
    void aPublishRewritesTheFieldsOfChangedCardsOnly() {
        QFETCH(QString, change);
        QFETCH(int, changedRows);
        QFETCH(bool, listChanges);
        const StoryboardScriptSectionData before = shotScriptData();
        StoryboardScriptSectionData after = before;
        // The copy shares its lists with `before` until written to; this non-const access detaches
        // the episode list, so `before` keeps its values. The reference points into
        // `after.episodes`, and the branches that swap or remove episodes therefore do not use it
        // afterwards.
        QList<WorkbenchV2ScriptShot>& shots = after.episodes[0].shots;
        if (change == "dialogue")
            shots[1].dialogue = QStringLiteral("改过的台词");
        else if (change == "character")
            after.assets.characters[0].name = QStringLiteral("林远");
        else if (change == "unnamed character")
            after.assets.characters[2].name = QStringLiteral("过客");
        else if (change == "versions")
            for (QList<WorkbenchV2Asset>* list : {&after.assets.scenes, &after.assets.characters, &after.assets.props})
                for (WorkbenchV2Asset& asset : *list)
                    asset.scriptVersion = 9;
        else if (change == "characters swapped")
            std::swap(after.assets.characters[0], after.assets.characters[1]);
        else if (change == "character replaced")
            after.assets.characters[1] =
                shotScriptAsset(QStringLiteral("4"), WorkbenchAssetKind::character, QStringLiteral("老渔夫"));
        else if (change == "character added")
            after.assets.characters.prepend(
                shotScriptAsset(QStringLiteral("3"), WorkbenchAssetKind::character, QStringLiteral("船夫")));
        else if (change == "moved")
            std::swap(shots[0], shots[2]);
        else if (change == "removed")
            shots.removeAt(1);
        else if (change == "locked")
            after.locked = true;
        else if (change == "episodes swapped")
            std::swap(after.episodes[0], after.episodes[1]);
        else if (change == "episode removed")
            after.episodes.removeFirst();
        else if (change == "last episode removed")
            after.episodes.removeLast();
        auto fake = std::make_shared<ShotScriptFake>();
        StoryboardScriptSectionModel model;
        // The first publish happens before anything is connected, so filling the lists for the
        // first time does not enter the count.
        model.setInputs(before, shotScriptCallbacks(fake));
        // The field lists of the first publish, each counted once, are those the later ones update.
        int changed = 0;
        QSet<QObject*> counted;
        // Connects to field lists not seen before. It runs again after each round because a card
        // that comes back may bring a new list, and the set keeps a known list from being
        // connected twice, which would count each of its changes double.
        const auto countFields = [&] {
            for (const KeyedListModel::Row& episode : model.episodes()->rows())
                for (const KeyedListModel::Row& shot : shotScriptShots(model, episode.key)->rows()) {
                    QObject* fields = shot.values.last().value<QObject*>();
                    if (fields && !counted.contains(fields)) {
                        counted.insert(fields);
                        connect(qobject_cast<KeyedListModel*>(fields), &QAbstractItemModel::dataChanged, this,
                                [&changed](const QModelIndex& top, const QModelIndex& bottom) {
                                    // The range of dataChanged includes both ends: a change from
                                    // row 5 to row 5 gives 5 - 5 + 1 = 1. One dialogue therefore
                                    // counts 1, and a name shown in one row of each of four shots
                                    // counts 4.
                                    changed += bottom.row() - top.row() + 1;
                                });
                    }
                }
        };
        countFields();
        // There and back: each publish meets what the one before left.
        const StoryboardScriptSectionData* const rounds[] = {&after, &before, &after};
        for (const StoryboardScriptSectionData* data : rounds) {
            changed = 0;
            // A new spy for each round keeps the counts apart. The check below wants exactly one
            // signal for a changed list, so telling one publish in several steps fails too.
            QSignalSpy listChanged(&model, &StoryboardScriptSectionModel::listRowsChanged);
            model.setInputs(*data, shotScriptCallbacks(fake));
            QCOMPARE(listChanged.count(), listChanges ? 1 : 0);
            // This section has no earlier state, so what it shows depends on this round's data
            // alone. That makes it the measure for the model that was updated step by step.
            StoryboardScriptSectionModel fresh;
            fresh.setInputs(*data, shotScriptCallbacks(fake));
            QCOMPARE(shotScriptFieldRows(model), shotScriptFieldRows(fresh));
            QCOMPARE(shotScriptCardRows(model), shotScriptCardRows(fresh));
            QCOMPARE(shotScriptListRows(model), shotScriptListRows(fresh));
            if (changedRows >= 0)
                QCOMPARE(changed, changedRows);
            countFields();
        }
    }

    // The assets changed only where no card reads them (the cards read their names): the section neither builds its
    // rows again nor tells a change.
    void aPublishOfWhatNoCardReadsLeavesTheSection_data() {
        // Each row changes an asset property other than its name. The cards take only names from
        // the assets, so the expected result is the same in the three cases: no signal and equal
        // rows.
        QTest::addColumn<QString>("change");
        QTest::newRow("every asset stamped with a new script version") << "versions";
        QTest::newRow("a character's description") << "description";
        QTest::newRow("a prop's new image") << "image";
    }
    void aPublishOfWhatNoCardReadsLeavesTheSection() {
        QFETCH(QString, change);
        const StoryboardScriptSectionData before = shotScriptData();
        StoryboardScriptSectionData after = before;
        if (change == "versions")
            for (QList<WorkbenchV2Asset>* list : {&after.assets.scenes, &after.assets.characters, &after.assets.props})
                for (WorkbenchV2Asset& asset : *list)
                    asset.scriptVersion = 9;
        else if (change == "description")
            after.assets.characters[0].description = QStringLiteral("一个回乡的人");
        else
            after.assets.props[0].mainImageUrl = QStringLiteral("https://img.example/lantern.png");
        auto fake = std::make_shared<ShotScriptFake>();
        StoryboardScriptSectionModel model;
        model.setInputs(before, shotScriptCallbacks(fake));
        // The rows are kept and the spies attached after the first publish, so that only what the
        // second publish does is measured.
        const QList<QVariantList> fields = shotScriptFieldRows(model);
        QSignalSpy changes(&model, &StoryboardScriptSectionModel::changed);
        QSignalSpy listRows(&model, &StoryboardScriptSectionModel::listRowsChanged);
        model.setInputs(after, shotScriptCallbacks(fake));
        QCOMPARE(changes.count(), 0);
        QCOMPARE(listRows.count(), 0);
        QCOMPARE(shotScriptFieldRows(model), fields);
        // A later rename still reaches the cards that name the asset.
        StoryboardScriptSectionData renamed = after;
        // The rename is built on `after`, not on `before`, so it arrives on top of the publish
        // that was passed over. Having skipped that one must not keep the section from noticing
        // this one.
        renamed.assets.characters[0].name = QStringLiteral("林远");
        model.setInputs(renamed, shotScriptCallbacks(fake));
        StoryboardScriptSectionModel fresh;
        fresh.setInputs(renamed, shotScriptCallbacks(fake));
        QCOMPARE(shotScriptFieldRows(model), shotScriptFieldRows(fresh));
    }

    // A copy read again shares the shots of the episodes it did not change: such an episode keeps its rows without
    // walking its shots, yet still shows what its cards' own state does between publishes (an edit opened and
    // closed, a selection), and a rename the cards read.
    void anEpisodeWhoseShotsAreSharedFollowsItsCards() {
        // The test needs implicit sharing: `after` is a copy of `base`, and writing to the first
        // episode detaches only that episode's shots. The second episode keeps the same storage
        // through the publishes, while its card's state changes in between.
        ShotScriptSection s;
        const StoryboardScriptSectionData base = shotScriptData();
        // Replaces the fixture's own data with `base`, since a separate call of shotScriptData
        // gives equal values but not the storage that the later publishes share.
        s.model.setInputs(base, shotScriptCallbacks(s.fake));
        StoryboardScriptSectionData after = base;
        const auto publishFirstEpisode = [&](const QString& dialogue) {
            after.episodes[0].shots[0].dialogue = dialogue;
            s.model.setInputs(after, shotScriptCallbacks(s.fake));
            // Checks that the second episode's shots are still the same storage. If they were
            // copied, the test could pass without going through the shared case at all. A failure
            // here returns from the lambda only; the test is marked as failed but runs on.
            QVERIFY(after.episodes[1].shots.constData() == base.episodes[1].shots.constData());
        };
        // Shot 201 is in episode 12, the one whose shots stay shared. The publish that follows
        // touches episode 11 only, so the open edit has to show although nothing in its own
        // episode's data is new.
        s.model.toggleShotEdit(QStringLiteral("201"));
        publishFirstEpisode(QStringLiteral("第一集改过的台词"));
        QCOMPARE(s.card("12", "201", "editing").toBool(), true);
        QCOMPARE(s.card("11", "101", "editing").toBool(), false);
        s.model.toggleShotEdit(QStringLiteral("201"));
        QTRY_VERIFY(!s.model.isEditing("201"));
        QCOMPARE(s.card("12", "201", "editing").toBool(), false);
        // The same for selection: it is entered on the shared episode, then episode 11 is
        // published again. Both the episode's row and its card must show it, and later selecting
        // the shot and leaving must reach the card without a publish.
        s.model.enterSelection(QStringLiteral("12"));
        publishFirstEpisode(QStringLiteral("又改了一次"));
        QCOMPARE(s.episode("12", "inSelection").toBool(), true);
        QCOMPARE(s.card("12", "201", "inSelection").toBool(), true);
        s.model.toggleSelection(QStringLiteral("201"));
        QCOMPARE(s.card("12", "201", "selected").toBool(), true);
        s.model.leaveSelection();
        QCOMPARE(s.card("12", "201", "inSelection").toBool(), false);
        // The second episode's card names the renamed character.
        after.assets.characters[1].name = QStringLiteral("阿蓝");
        s.model.setInputs(after, shotScriptCallbacks(s.fake));
        // Unlike the fixture's model, this one is never marked shown; the rows compared must come
        // out equal either way. The comparison also covers what opening, closing and selecting may
        // have left behind in the old section.
        StoryboardScriptSectionModel fresh;
        fresh.setInputs(after, shotScriptCallbacks(s.fake));
        QCOMPARE(shotScriptFieldRows(s.model), shotScriptFieldRows(fresh));
        QCOMPARE(shotScriptCardRows(s.model), shotScriptCardRows(fresh));
    }

    // The lists of episodes and shots that left go, also when a rename came with them.
    void theListsOfEpisodesThatLeftGo_data() {
        QTest::addColumn<bool>("rename");
        QTest::newRow("every episode gone") << false;
        QTest::newRow("every episode gone, a name changed") << true;
    }
    // Counts the KeyedListModel children of the section, which findChildren searches through all
    // levels. The rename is a second case because it changes the texts of cards in the same
    // publish that removes them.
    void theListsOfEpisodesThatLeftGo() {
        QFETCH(bool, rename);
        ShotScriptSection s;
        // Makes sure there are lists to lose, since otherwise the final count of one would prove
        // nothing.
        QVERIFY(s.model.findChildren<KeyedListModel*>().size() > 1);
        StoryboardScriptSectionData empty = shotScriptData();
        empty.episodes.clear();
        if (rename)
            empty.assets.characters[0].name = QStringLiteral("改名");
        s.model.setInputs(empty, shotScriptCallbacks(s.fake));
        // Objects released with deleteLater go only when their DeferredDelete event is delivered,
        // and the test does not return to the event loop before counting. Sending these events
        // here keeps such lists from still being found as children.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // The episodes' own list is all that is left.
        QCOMPARE(s.model.findChildren<KeyedListModel*>().size(), 1);
    }

    // Tests the content builder by itself, without a section. The labels are more than captions:
    // they are the keys for valueOf and for the texts typed in an inline edit, so a changed label
    // breaks both.
    void cardContentNamesTheAssets() {
        const StoryboardScriptSectionData data = shotScriptData();
        const ScriptShotCardContent content = buildScriptShotCardContent(data.episodes[0].shots[1], data.assets);
        // The number is shown with at least two digits: this shot reads 02, while the 12 set
        // further down stays 12.
        QCOMPARE(content.title, QStringLiteral("分镜02"));
        QStringList labels;
        for (const auto& field : content.fields)
            labels.append(field.first);
        QCOMPARE(labels, QStringList({"场景", "角色", "道具", "运镜", "画面", "台词", "推荐时长"}));
        QCOMPARE(content.valueOf("场景"), QStringLiteral("码头"));
        // In the order of the asset list, not of the shot's ids.
        QCOMPARE(content.valueOf("角色"), QStringLiteral("林舟、阿青"));
        QCOMPARE(content.valueOf("道具"), QStringLiteral("灯笼"));
        // A fraction is shown as it is, 2.5, while a whole duration has no decimals: the first
        // shot reads "5 秒", not "5.0 秒". An unchanged field holds this same text when an edit is
        // finished.
        QCOMPARE(content.valueOf("推荐时长"), QStringLiteral("2.5 秒"));
        WorkbenchV2ScriptShot twelve = data.episodes[0].shots[0];
        twelve.shotNo = 12;
        QCOMPARE(buildScriptShotCardContent(twelve, data.assets).title, QStringLiteral("分镜12"));
        QCOMPARE(buildScriptShotCardContent(twelve, data.assets).valueOf("推荐时长"), QStringLiteral("5 秒"));
    }

    // Against the shot's current duration: 2.5 s, or a whole 5 s whose fractions that round back to it are no change.
    void editedDuration_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("current");
        // -1 stands for an empty result. It cannot be mistaken for an accepted duration, because
        // zero, negative numbers and values that round to zero are refused, so the smallest
        // accepted one is 1.
        QTest::addColumn<qint64>("seconds");
        QTest::newRow("8 秒") << "8 秒" << 2.5 << qint64(8);
        QTest::newRow("bare") << " 8 " << 2.5 << qint64(8);
        // Each "秒" is taken out before the number is read, not just one at the end, so "1秒2秒"
        // becomes "12".
        QTest::newRow("秒 twice") << "1秒2秒" << 2.5 << qint64(12);
        QTest::newRow("fraction rounds") << "2.6 秒" << 2.5 << qint64(3);
        QTest::newRow("half up") << "5.5" << 2.5 << qint64(6);
        QTest::newRow("letters") << "abc" << 2.5 << qint64(-1);
        QTest::newRow("zero") << "0 秒" << 2.5 << qint64(-1);
        // The check against zero applies to the rounded value: 0.4 is above zero but rounds to 0
        // and is refused.
        QTest::newRow("rounds to zero") << "0.4" << 2.5 << qint64(-1);
        QTest::newRow("negative") << "-3" << 2.5 << qint64(-1);
        QTest::newRow("empty") << " 秒" << 2.5 << qint64(-1);
        // Rounding alone would make 3 of 2.5 and report a change nobody typed. The text therefore
        // has to be compared with the current 2.5 before rounding; the rows with 5.0 below need
        // the comparison after rounding, where 5.4 and 4.6 both become 5.
        QTest::newRow("unchanged") << "2.5 秒" << 2.5 << qint64(-1);
        QTest::newRow("rounds down to it (5 s)") << "5.4 秒" << 5.0 << qint64(-1);
        QTest::newRow("rounds up to it (5 s)") << "4.6" << 5.0 << qint64(-1);
        QTest::newRow("rounds away (5 s)") << "5.5" << 5.0 << qint64(6);
        QTest::newRow("same (5 s)") << "5 秒" << 5.0 << qint64(-1);
    }
    void editedDuration() {
        QFETCH(QString, text);
        QFETCH(double, current);
        QFETCH(qint64, seconds);
        QCOMPARE(scriptShotDurationChange(text, current).value_or(-1), seconds);
    }

    void addShotDialogRefuses_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("taken");
        QTest::newRow("5") << "5" << true;
        QTest::newRow("trimmed") << " 7 " << true;
        QTest::newRow("0") << "0" << false;
        QTest::newRow("-3") << "-3" << false;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("fraction") << "2.5" << false;
    }
    // "添加" closes the dialog only with a whole number above 0, and only then adds the shot.
    void addShotDialogRefuses() {
        // `taken` drives three checks at once: what submitAddShot returns, whether the dialog
        // closed, and whether one call was made. An empty addShotEpisodeId means the dialog is
        // closed.
        QFETCH(QString, text);
        QFETCH(bool, taken);
        ShotScriptSection s;
        s.model.openAddShot(QStringLiteral("11"));
        QCOMPARE(s.model.addShotEpisodeId(), QStringLiteral("11"));
        QCOMPARE(s.model.submitAddShot(text), taken);
        QCOMPARE(s.model.addShotEpisodeId().isEmpty(), taken);
        QCOMPARE(s.fake->calls.size(), taken ? 1 : 0);
        if (taken) {
            QCOMPARE(s.fake->calls[0].kind, QStringLiteral("add"));
            QCOMPARE(s.fake->calls[0].ids, QStringList{"11"});
            QCOMPARE(s.fake->calls[0].number, qint64(text.trimmed().toInt()));
        }
        // Runs for both outcomes, so cancelling is tried on a dialog left open by a refused text
        // and on one that has already closed.
        s.model.cancelAddShot();
        QVERIFY(s.model.addShotEpisodeId().isEmpty());
    }

    void finishEditSends_data() {
        QTest::addColumn<QString>("visual");
        QTest::addColumn<QString>("dialogue");
        QTest::addColumn<QString>("duration");
        QTest::addColumn<QVariantMap>("changes");
        // This is the text shot 102 already has. Rows that pass it, or "我回来了" for the dialogue,
        // type a field without changing it.
        const QString visual = QStringLiteral("码头的清晨102");
        QTest::newRow("8 秒 sends 8") << visual << "我回来了"
                                      << "8 秒" << QVariantMap{{"durationSeconds", 8}};
        QTest::newRow("unchanged sends nothing") << visual << "我回来了"
                                                 << "2.5 秒" << QVariantMap{};
        QTest::newRow("suffix removed only") << visual << "我回来了"
                                             << "2.5" << QVariantMap{};
        QTest::newRow("letters not sent, dialogue is") << visual << "你好"
                                                       << "abc" << QVariantMap{{"dialogue", QStringLiteral("你好")}};
        // A duration that cannot be taken does not hold back the rest: "0" is left out and the new
        // visual still goes.
        QTest::newRow("zero not sent") << "新画面"
                                       << "我回来了"
                                       << "0" << QVariantMap{{"visual", QStringLiteral("新画面")}};
        QTest::newRow("all three") << "新画面"
                                   << "你好"
                                   << "6秒"
                                   << QVariantMap{{"visual", QStringLiteral("新画面")},
                                                  {"dialogue", QStringLiteral("你好")},
                                                  {"durationSeconds", 6}};
    }
    // Finishing an inline edit sends only what changed, with the shot's content version; nothing changed closes it.
    void finishEditSends() {
        // Types into three fields in each row, also where the text equals the shot's own. What is
        // sent must therefore come from comparing texts, not from noting which fields were
        // touched.
        QFETCH(QString, visual);
        QFETCH(QString, dialogue);
        QFETCH(QString, duration);
        QFETCH(QVariantMap, changes);
        ShotScriptSection s;
        s.edit(QStringLiteral("102"), {{"画面", visual}, {"台词", dialogue}, {"推荐时长", duration}});
        QVERIFY(s.model.isEditing("102"));
        QCOMPARE(s.card("11", "102", "editTooltip").toString(), QStringLiteral("完成编辑"));
        // The second toggle finishes the edit that `edit` opened: it collects the differences and
        // sends them, or just closes when there are none.
        s.model.toggleShotEdit(QStringLiteral("102"));
        if (changes.isEmpty()) {
            QVERIFY(s.fake->calls.isEmpty());
        } else {
            QCOMPARE(s.fake->calls.size(), 1);
            QCOMPARE(s.fake->calls[0].kind, QStringLiteral("update"));
            QCOMPARE(s.fake->calls[0].ids, QStringList{"102"});
            QCOMPARE(s.fake->calls[0].number, qint64(3));
            // Comparing the key lists catches a field sent in excess as well as a missing one; the
            // loop below then only has to compare values.
            QCOMPARE(s.fake->calls[0].changes.keys(), changes.keys());
            // Values are compared as text because the table holds the seconds as an int while the
            // model sends a 64-bit integer. The type check after the loop covers what the text
            // comparison lets through.
            for (const QString& key : changes.keys())
                QCOMPARE(s.fake->calls[0].changes.value(key).toString(), changes.value(key).toString());
            if (changes.contains("durationSeconds"))
                QCOMPARE(s.fake->calls[0].changes.value("durationSeconds").typeId(), QMetaType::LongLong);
        }
        // After a save the edit closes only when the answer has been handled, so this waits;
        // without a call it is already closed.
        QTRY_VERIFY(!s.model.isEditing("102"));
        // The typed texts are checked as dropped only where something was sent.
        // anUnsentEditShowsTheShotAgain covers the other case through what the card shows.
        QVERIFY(s.model.editsOf("102").isEmpty() || changes.isEmpty());
    }

    // Finishing an edit that sends nothing (a duration of letters or 0, the other texts unchanged) shows the shot's
    // own values again, not the texts that were not saved.
    void anUnsentEditShowsTheShotAgain_data() {
        QTest::addColumn<QString>("duration");
        QTest::newRow("letters") << "abc";
        QTest::newRow("zero") << "0 秒";
        QTest::newRow("suffix removed") << "2.5";
    }
    void anUnsentEditShowsTheShotAgain() {
        QFETCH(QString, duration);
        ShotScriptSection s;
        s.edit(QStringLiteral("102"), {{"推荐时长", duration}});
        s.model.toggleShotEdit(QStringLiteral("102"));
        QVERIFY(s.fake->calls.isEmpty());
        // No wait is needed here: with nothing to send there is no answer to wait for, and the
        // edit closes within the toggle.
        QVERIFY(!s.model.isEditing("102"));
        const auto* fields = qobject_cast<KeyedListModel*>(s.card("11", "102", "fields").value<QObject*>());
        QCOMPARE(shotScriptValue(fields, QStringLiteral("推荐时长"), "value").toString(), QStringLiteral("2.5 秒"));
        // Editing again starts from the shot's values.
        s.model.toggleShotEdit(QStringLiteral("102"));
        // Opening a card fills its edit texts with the shot's values, so "2.5 秒" is there before
        // anything is typed. Had the refused text been kept, it would show up here.
        QCOMPARE(s.model.editsOf("102").value("推荐时长"), QStringLiteral("2.5 秒"));
    }

    // Stale is an answer the service gives, while thrown is a failure in place of an answer. Both
    // keep the edit open, but only the failure brings a toast.
    void editOutcome_data() {
        QTest::addColumn<QString>("outcome");
        QTest::addColumn<bool>("stillEditing");
        QTest::addColumn<QString>("toast");
        QTest::newRow("applied") << "applied" << false << "";
        QTest::newRow("stale") << "stale" << true << "";
        QTest::newRow("conflict thrown") << "thrown" << true << "内容已更新，请刷新后重试";
    }
    // An edit the service did not take stays open with its texts; a failure says why.
    void editOutcome() {
        QFETCH(QString, outcome);
        QFETCH(bool, stillEditing);
        QFETCH(QString, toast);
        ShotScriptSection s;
        // With `hold` set, the fake keeps its answer back until release(). Without it the saving
        // state could be gone before the checks look at it.
        s.fake->hold = true;
        if (outcome == "stale")
            s.fake->answer = WorkbenchCommandResult<>::stale();
        if (outcome == "thrown")
            s.fake->failure = ConflictFailure(QStringLiteral("HTTP 409"));
        s.edit(QStringLiteral("101"), {{"台词", QStringLiteral("新台词")}});
        s.model.toggleShotEdit(QStringLiteral("101"));
        // While it is saved the card cannot be saved again.
        QCOMPARE(s.card("11", "101", "saving").toBool(), true);
        QCOMPARE(s.card("11", "101", "canEdit").toBool(), false);
        // Calls the handler directly, as if the button's state were ignored. The call count must
        // stay at one, so the handler has to check for a running save itself.
        s.model.toggleShotEdit(QStringLiteral("101"));
        QCOMPARE(s.fake->calls.size(), 1);
        s.fake->release();
        QTRY_COMPARE(s.card("11", "101", "saving").toBool(), false);
        QCOMPARE(s.model.isEditing("101"), stillEditing);
        QCOMPARE(s.model.editsOf("101").value("台词"), stillEditing ? QStringLiteral("新台词") : QString());
        QCOMPARE(s.toasts, toast.isEmpty() ? QStringList{} : QStringList{toast});
    }

    void shotWithoutContentVersionCannotBeSaved() {
        ShotScriptSection s;
        StoryboardScriptSectionData data = shotScriptData();
        // An update is sent with the shot's content version, so without one nothing can be sent.
        // Unlike an unchanged edit, which closes, this one stays open and the typed text is not
        // lost.
        data.episodes[0].shots[0].contentVersion.reset();
        s.model.setInputs(data, shotScriptCallbacks(s.fake));
        s.edit(QStringLiteral("101"), {{"画面", QStringLiteral("改了")}});
        s.model.toggleShotEdit(QStringLiteral("101"));
        QVERIFY(s.fake->calls.isEmpty());
        QVERIFY(s.model.isEditing("101"));
    }

    // `to` is the index the shot has after the move: taking 101 from 0 to 2 gives 102, 103, 101.
    // `sent` starts with the episode id and then holds the episode's whole order, not just the
    // moved shot. An empty list means nothing may be sent.
    void moveShot_data() {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::addColumn<QStringList>("sent");
        QTest::newRow("0 to 0 sends nothing") << 0 << 0 << QStringList{};
        // With three shots the last index is 2, so 3 is the first one outside. Such a move is
        // ignored, not cut down to the nearest place.
        QTest::newRow("out of range") << 1 << 3 << QStringList{};
        QTest::newRow("negative") << -1 << 0 << QStringList{};
        QTest::newRow("down") << 0 << 2 << QStringList{"11", "102", "103", "101"};
        QTest::newRow("up") << 2 << 0 << QStringList{"11", "103", "101", "102"};
    }
    void moveShot() {
        QFETCH(int, from);
        QFETCH(int, to);
        QFETCH(QStringList, sent);
        ShotScriptSection s;
        s.model.moveShot(QStringLiteral("11"), from, to);
        if (sent.isEmpty()) {
            QVERIFY(s.fake->calls.isEmpty());
            QCOMPARE(s.order(), QStringList({"101", "102", "103"}));
            return;
        }
        QCOMPARE(s.fake->calls.size(), 1);
        QCOMPARE(s.fake->calls[0].ids, sent);
        // Dropping the episode id leaves the order. It is read without waiting, so the new order
        // has to show before the move is answered.
        QCOMPARE(s.order(), sent.mid(1));
    }

    void reorderOutcome_data() {
        QTest::addColumn<QString>("outcome");
        QTest::addColumn<QStringList>("order");
        QTest::addColumn<QString>("toast");
        QTest::newRow("applied keeps the new order") << "applied" << QStringList{"102", "101", "103"} << "";
        QTest::newRow("stale puts it back") << "stale" << QStringList{"101", "102", "103"} << "";
        QTest::newRow("failed puts it back") << "failed" << QStringList{"101", "102", "103"} << "";
        QTest::newRow("thrown puts it back and says why")
            << "thrown" << QStringList{"101", "102", "103"} << "内容已更新，请刷新后重试";
    }
    // The new order shows at once; while it is saved the episode takes no other move; an order the service did not
    // take goes back.
    void reorderOutcome() {
        // Follows one move from start to end: shown at once, other moves refused while it runs,
        // then kept or put back. The answer is held so that the middle state can be checked.
        QFETCH(QString, outcome);
        QFETCH(QStringList, order);
        QFETCH(QString, toast);
        ShotScriptSection s;
        s.fake->hold = true;
        if (outcome == "stale")
            s.fake->answer = WorkbenchCommandResult<>::stale();
        if (outcome == "failed")
            s.fake->answer = WorkbenchCommandResult<>::failed(WorkbenchCommandReason::unknown);
        if (outcome == "thrown")
            s.fake->failure = ConflictFailure(QStringLiteral("HTTP 409"));
        s.model.moveShot(QStringLiteral("11"), 1, 0);
        QCOMPARE(s.order(), QStringList({"102", "101", "103"}));
        QVERIFY(s.model.isReordering("11"));
        QCOMPARE(s.episode("11", "canReorder").toBool(), false);
        // Both ways of moving have to refuse while the first move runs: the drag handler does
        // nothing and the keyboard one returns false. Accepting another would also blur which
        // order to go back to if the first is refused.
        s.model.moveShot(QStringLiteral("11"), 2, 0);
        QVERIFY(!s.model.moveShotBy(QStringLiteral("103"), -1));
        QCOMPARE(s.fake->calls.size(), 1);
        // The other episode is not held up.
        QCOMPARE(s.episode("12", "canReorder").toBool(), true);
        s.fake->release();
        QTRY_VERIFY(!s.model.isReordering("11"));
        QCOMPARE(s.order(), order);
        QCOMPARE(s.toasts, toast.isEmpty() ? QStringList{} : QStringList{toast});
    }

    // A move the service did not take while a newer shot script arrived keeps the newer script's order.
    void aRefusedMoveKeepsANewerList() {
        // Moving 103 to the front shows 103, 101, 102; then a list without 103 arrives, and only
        // then is the move refused. Putting back the order from before the move would show a shot
        // that no longer exists, so the result must be 101, 102.
        ShotScriptSection s;
        s.fake->hold = true;
        s.fake->answer = WorkbenchCommandResult<>::stale();
        s.model.moveShot(QStringLiteral("11"), 2, 0);
        QCOMPARE(s.order(), QStringList({"103", "101", "102"}));
        StoryboardScriptSectionData data = shotScriptData();
        data.episodes[0].shots.removeAt(2);
        s.model.setInputs(data, shotScriptCallbacks(s.fake));
        // The release has to come after the new inputs, since the test is about an answer that
        // arrives late.
        s.fake->release();
        QTRY_VERIFY(!s.model.isReordering("11"));
        QCOMPARE(s.order(), QStringList({"101", "102"}));
    }

    void aCommandEndingWhileTheViewIsAwaySettles_data() {
        QTest::addColumn<QString>("command");
        QTest::addColumn<bool>("applied");
        QTest::newRow("move taken") << "move" << true;
        QTest::newRow("move refused") << "move" << false;
        QTest::newRow("edit taken") << "edit" << true;
        QTest::newRow("edit refused") << "edit" << false;
        QTest::newRow("batch taken") << "batch" << true;
        QTest::newRow("batch refused") << "batch" << false;
    }
    // The section's row leaves the board's list while a command runs and comes back after it ended: the command's
    // marker is gone and its card or episode shows the end, so the episode can be moved, the card edited and the
    // selection used again.
    void aCommandEndingWhileTheViewIsAwaySettles() {
        // Runs each of three commands with an accepting and a refusing answer. Hiding the section
        // must not cut off the handling of the answer, or the episode or card would stay blocked
        // after it is shown again.
        QFETCH(QString, command);
        QFETCH(bool, applied);
        ShotScriptSection s;
        s.fake->hold = true;
        if (!applied)
            s.fake->answer = WorkbenchCommandResult<>::stale();
        if (command == u"move") {
            s.model.moveShot(QStringLiteral("11"), 0, 1);
        } else if (command == u"edit") {
            s.edit(QStringLiteral("101"), {{"台词", QStringLiteral("新台词")}});
            s.model.toggleShotEdit(QStringLiteral("101"));
        } else {
            s.model.enterSelection(QStringLiteral("11"));
            s.model.toggleSelection(QStringLiteral("101"));
            s.model.deleteSelectedShots(QStringLiteral("11"));
            // deleteSelectedShots only opens the question; the call goes out once it is confirmed.
            // This must happen before the section is hidden, because a hidden one does not act on
            // the confirmation.
            s.model.answerConfirm(true);
        }
        // Makes sure the command is really under way before the section is hidden, since the waits
        // below would otherwise pass at once.
        QCOMPARE(s.fake->calls.size(), 1);
        s.model.setShown(false);
        s.fake->release();
        // The wait runs while the section is still hidden, so the marker has to clear without
        // waiting for the section to be shown again.
        if (command == u"move")
            QTRY_VERIFY(!s.model.isReordering("11"));
        else if (command == u"edit")
            QTRY_COMPARE(s.card("11", "101", "saving").toBool(), false);
        else
            QTRY_VERIFY(!s.model.batchDeleting());
        s.model.setShown(true);
        if (command == u"move") {
            QVERIFY(!s.model.isReordering("11"));
            QCOMPARE(s.episode("11", "canReorder").toBool(), true);
            QCOMPARE(s.order(), applied ? QStringList({"102", "101", "103"}) : QStringList({"101", "102", "103"}));
        } else if (command == u"edit") {
            QCOMPARE(s.card("11", "101", "saving").toBool(), false);
            QCOMPARE(s.card("11", "101", "canEdit").toBool(), true);
            QCOMPARE(s.model.isEditing("101"), !applied);
        } else {
            QVERIFY(!s.model.batchDeleting());
            QCOMPARE(s.model.selectionEpisode().has_value(), !applied);
            // Holds for both outcomes, also when the refused deletion has left the selection open.
            QCOMPARE(s.episode("11", "canEnterSelection").toBool(), true);
        }
    }

    void keyboardMoves_data() {
        QTest::addColumn<QString>("shot");
        QTest::addColumn<int>("delta");
        QTest::addColumn<QStringList>("order");
        QTest::newRow("first up") << "101" << -1 << QStringList{};
        QTest::newRow("last down") << "103" << 1 << QStringList{};
        QTest::newRow("first down") << "101" << 1 << QStringList{"102", "101", "103"};
        QTest::newRow("last up") << "103" << -1 << QStringList{"101", "103", "102"};
    }
    // An empty order in the table marks a refused step: the shot is at the end it would move past.
    // The return value, the shown order and the number of calls must agree on that. The shot's id
    // is enough, as the model finds the episode itself.
    void keyboardMoves() {
        QFETCH(QString, shot);
        QFETCH(int, delta);
        QFETCH(QStringList, order);
        ShotScriptSection s;
        QCOMPARE(s.model.moveShotBy(shot, delta), !order.isEmpty());
        QCOMPARE(s.order(), order.isEmpty() ? QStringList({"101", "102", "103"}) : order);
        QCOMPARE(s.fake->calls.size(), order.isEmpty() ? 0 : 1);
    }

    // A new episode list from the service resets the shown order, the inline edits and their texts.
    void newEpisodesResync() {
        ShotScriptSection s;
        // Holding the answer keeps the move unfinished when the new list arrives. The shown 102,
        // 101, 103 must give way to the list's 101, 102, with 103 gone along with its open edit.
        s.fake->hold = true;
        s.edit(QStringLiteral("103"), {{"画面", QStringLiteral("改了")}});
        s.model.moveShot(QStringLiteral("11"), 0, 1);
        StoryboardScriptSectionData data = shotScriptData();
        data.episodes[0].shots.removeAt(2);
        s.model.setInputs(data, shotScriptCallbacks(s.fake));
        QCOMPARE(s.order(), QStringList({"101", "102"}));
        QVERIFY(!s.model.isEditing("103"));
        QVERIFY(s.model.editsOf("103").isEmpty());
        // The same list again changes nothing.
        s.model.toggleShotEdit(QStringLiteral("101"));
        // Publishing equal data must not count as a new list, or each repeated publish would close
        // the card a user is typing in.
        s.model.setInputs(data, shotScriptCallbacks(s.fake));
        QVERIFY(s.model.isEditing("101"));
        // Lets the held move be answered before the test ends; nothing is checked after it.
        s.fake->release();
    }

    // Saving one card brings the new list: the other cards that are open keep what was typed into them.
    void savingOneCardKeepsTheOthersEdits() {
        ShotScriptSection s;
        s.edit(QStringLiteral("101"), {{"台词", QStringLiteral("第一张的新台词")}});
        s.edit(QStringLiteral("102"), {{"画面", QStringLiteral("第二张还没存的画面")}});
        s.model.toggleShotEdit(QStringLiteral("101"));
        QCOMPARE(s.fake->calls.size(), 1);
        // The save has to be over before the new list is published, which is the order in which a
        // real save and its list arrive here.
        QTRY_VERIFY(!s.model.isEditing("101"));
        // The service's list after the save: the first shot changed.
        StoryboardScriptSectionData data = shotScriptData();
        // Only shot 101 differs from the earlier list. Whether an edit survives is decided shot by
        // shot: 102 is unchanged and keeps its text, whereas in newEpisodesResync the shot that
        // left loses its edit.
        data.episodes[0].shots[0].dialogue = QStringLiteral("第一张的新台词");
        s.model.setInputs(data, shotScriptCallbacks(s.fake));
        QVERIFY(s.model.isEditing("102"));
        QCOMPARE(s.model.editsOf("102").value("画面"), QStringLiteral("第二张还没存的画面"));
        QVERIFY(!s.model.isEditing("101"));
    }

    void episodeKeepsOneShot() {
        ShotScriptSection s;
        QCOMPARE(s.card("12", "201", "canDelete").toBool(), false);
        QCOMPARE(s.card("12", "201", "deleteTooltip").toString(), QStringLiteral("每集至少保留一个分镜"));
        QCOMPARE(s.card("11", "101", "canDelete").toBool(), true);
        QCOMPARE(s.card("11", "101", "deleteTooltip").toString(), QStringLiteral("删除分镜"));
        // The handler is called although the card offers no deletion. It must refuse by itself,
        // before any question opens, so the episode's last shot cannot go by another way in.
        s.model.deleteShot(QStringLiteral("201"));
        QVERIFY(!s.model.confirmOpen());
    }

    // The last row confirms after the section was hidden: the question closes, but nothing is
    // deleted.
    void deleteOneShotAsksFirst_data() {
        QTest::addColumn<bool>("confirmed");
        QTest::addColumn<bool>("shown");
        QTest::newRow("confirmed") << true << true;
        QTest::newRow("declined") << false << true;
        QTest::newRow("confirmed after the section went") << true << false;
    }
    void deleteOneShotAsksFirst() {
        QFETCH(bool, confirmed);
        QFETCH(bool, shown);
        ShotScriptSection s;
        s.model.deleteShot(QStringLiteral("102"));
        QVERIFY(s.model.confirmOpen());
        QCOMPARE(s.model.confirmTitle(), QStringLiteral("确认删除分镜？"));
        QCOMPARE(s.model.confirmMessage(), QStringLiteral("删除后将以服务端返回的最新分镜剧本为准，此操作不可撤销。"));
        QCOMPARE(s.model.confirmLabel(), QStringLiteral("确认删除"));
        // Up to this point only a question is open. The call may be made by answerConfirm alone,
        // and only for a yes while the section is shown.
        QVERIFY(s.fake->calls.isEmpty());
        if (!shown)
            s.model.setShown(false);
        s.model.answerConfirm(confirmed);
        QVERIFY(!s.model.confirmOpen());
        QCOMPARE(s.fake->calls.size(), confirmed && shown ? 1 : 0);
        if (!s.fake->calls.isEmpty())
            QCOMPARE(s.fake->calls[0].ids, QStringList{"102"});
    }

    // Entering selection drops the episode's own inline edits (not the other episode's) and hides the card buttons.
    void selectionDropsTheEpisodesEdits() {
        // Opens an edit in each episode, since entering selection may clear only those of the
        // episode it is entered on.
        ShotScriptSection s;
        s.edit(QStringLiteral("101"), {{"画面", QStringLiteral("改了")}});
        s.edit(QStringLiteral("201"), {{"画面", QStringLiteral("也改了")}});
        s.model.enterSelection(QStringLiteral("11"));
        QCOMPARE(s.model.selectionEpisode(), std::optional<QString>("11"));
        QVERIFY(!s.model.isEditing("101"));
        QVERIFY(s.model.editsOf("101").isEmpty());
        QVERIFY(s.model.isEditing("201"));
        QCOMPARE(s.card("11", "101", "showButtons").toBool(), false);
        QCOMPARE(s.card("11", "101", "canToggle").toBool(), true);
        QCOMPARE(s.episode("11", "canReorder").toBool(), false);
        // Moving and editing are tried through the handlers, as the hidden buttons alone would not
        // stop a call from elsewhere. Selection and these actions exclude each other on the
        // episode.
        s.model.moveShot(QStringLiteral("11"), 0, 1);
        s.model.toggleShotEdit(QStringLiteral("101"));
        QVERIFY(s.fake->calls.isEmpty());
        QVERIFY(!s.model.isEditing("101"));
        // A shot of another episode is not selectable.
        s.model.toggleSelection(QStringLiteral("201"));
        QVERIFY(s.model.selectedShots().isEmpty());
        s.model.leaveSelection();
        QVERIFY(!s.model.selectionEpisode());
    }

    // An episode keeps at least one shot, so a deletion needs one selected shot or more, but fewer
    // than the episode has. Of three shots, one or two may go; selecting three turns the button
    // off and shows the warning instead.
    void selectAllWarns_data() {
        QTest::addColumn<QStringList>("selected");
        QTest::addColumn<bool>("canDelete");
        QTest::addColumn<bool>("warning");
        QTest::newRow("none") << QStringList{} << false << false;
        QTest::newRow("one") << QStringList{"103"} << true << false;
        QTest::newRow("all but one") << QStringList{"101", "103"} << true << false;
        QTest::newRow("all") << QStringList{"101", "102", "103"} << false << true;
    }
    void selectAllWarns() {
        QFETCH(QStringList, selected);
        QFETCH(bool, canDelete);
        QFETCH(bool, warning);
        ShotScriptSection s;
        s.model.enterSelection(QStringLiteral("11"));
        for (const QString& id : selected)
            s.model.toggleSelection(id);
        QCOMPARE(s.episode("11", "canDeleteSelected").toBool(), canDelete);
        QCOMPARE(s.episode("11", "showWarning").toBool(), warning);
        QCOMPARE(s.episode("11", "deleteSelectedLabel").toString(),
                 QStringLiteral("删除已选（%1）").arg(selected.size()));
        // Tried for each row, so a selection that may not be deleted must not open the question
        // even when the handler is called directly.
        s.model.deleteSelectedShots(QStringLiteral("11"));
        QCOMPARE(s.model.confirmOpen(), canDelete);
    }

    // `sent` is the number of deletion calls and `leftSelection` tells whether the selection
    // ended. Only the applied row ends it; the others keep the selected shots so the user can try
    // again.
    void batchDeletion_data() {
        QTest::addColumn<QString>("outcome");
        QTest::addColumn<int>("sent");
        QTest::addColumn<bool>("leftSelection");
        QTest::addColumn<QString>("toast");
        QTest::newRow("applied") << "applied" << 1 << true << "";
        QTest::newRow("declined") << "declined" << 0 << false << "";
        QTest::newRow("stale") << "stale" << 1 << false << "";
        QTest::newRow("409") << "thrown" << 1 << false << "内容已更新，请刷新后重试";
    }
    // The selected shots, in shown order, go after the confirmation; only an applied deletion leaves selection.
    void batchDeletion() {
        QFETCH(QString, outcome);
        QFETCH(int, sent);
        QFETCH(bool, leftSelection);
        QFETCH(QString, toast);
        ShotScriptSection s;
        s.fake->hold = true;
        if (outcome == "stale")
            s.fake->answer = WorkbenchCommandResult<>::stale();
        if (outcome == "thrown")
            s.fake->failure = ConflictFailure(QStringLiteral("HTTP 409"));
        s.model.enterSelection(QStringLiteral("11"));
        // Selected in reverse on purpose: the call must list 101 before 103, following the shown
        // order and not the order of the clicks.
        s.model.toggleSelection(QStringLiteral("103"));
        s.model.toggleSelection(QStringLiteral("101"));
        s.model.deleteSelectedShots(QStringLiteral("11"));
        // The flag is already set while the question is open, before any call. That freezes the
        // selection, so the number in the message is the number deleted, and it means a declined
        // question has to clear the flag too.
        QVERIFY(s.model.batchDeleting());
        QCOMPARE(s.episode("11", "batchDeleting").toBool(), true);
        QCOMPARE(s.episode("11", "canLeaveSelection").toBool(), false);
        QCOMPARE(s.model.confirmTitle(), QStringLiteral("确认批量删除分镜？"));
        QCOMPARE(s.model.confirmMessage(), QStringLiteral("将删除当前剧集选中的 2 个分镜，此操作不可撤销。"));
        // No selection change while it runs.
        s.model.toggleSelection(QStringLiteral("102"));
        QCOMPARE(s.model.selectedShots().size(), 2);
        s.model.answerConfirm(outcome != "declined");
        QCOMPARE(s.fake->calls.size(), sent);
        if (sent)
            QCOMPARE(s.fake->calls[0].ids, QStringList({"101", "103"}));
        s.fake->release();
        QTRY_VERIFY(!s.model.batchDeleting());
        QCOMPARE(!s.model.selectionEpisode().has_value(), leftSelection);
        QCOMPARE(s.model.selectedShots().isEmpty(), leftSelection);
        QCOMPARE(s.toasts, toast.isEmpty() ? QStringList{} : QStringList{toast});
    }

    void failedAddSaysWhy() {
        ShotScriptSection s;
        s.fake->failure = ConflictFailure(QStringLiteral("HTTP 409"));
        s.model.openAddShot(QStringLiteral("12"));
        // True only means the dialog took the number and closed. The failure comes later, after
        // the dialog is gone, so the toast is the only way to tell the user and the test waits for
        // it.
        QVERIFY(s.model.submitAddShot(QStringLiteral("4")));
        QTRY_COMPARE(s.toasts, QStringList{"内容已更新，请刷新后重试"});
    }

    // Locked (or storyboards exist): nothing that changes shots is offered or acts.
    void readOnlyWhenLocked() {
        // First checks that the roles offer nothing, then calls the handlers anyway and checks
        // that nothing opened and nothing was sent.
        ShotScriptSection s(true);
        QVERIFY(s.model.readOnly());
        for (const char* role : {"canEnterSelection", "canAdd", "canReorder", "canDeleteSelected"})
            QCOMPARE(s.episode("11", role).toBool(), false);
        for (const char* role : {"showButtons", "canDelete", "canEdit", "canMove", "canToggle"})
            QCOMPARE(s.card("11", "102", role).toBool(), false);
        s.model.moveShot(QStringLiteral("11"), 0, 1);
        QVERIFY(!s.model.moveShotBy(QStringLiteral("101"), 1));
        s.model.toggleShotEdit(QStringLiteral("101"));
        s.model.deleteShot(QStringLiteral("101"));
        s.model.enterSelection(QStringLiteral("11"));
        s.model.openAddShot(QStringLiteral("11"));
        QVERIFY(!s.model.isEditing("101"));
        QVERIFY(!s.model.confirmOpen());
        QVERIFY(!s.model.selectionEpisode());
        QVERIFY(s.model.addShotEpisodeId().isEmpty());
        QVERIFY(s.fake->calls.isEmpty());
        // Becoming locked takes back an open question.
        ShotScriptSection open;
        open.model.deleteShot(QStringLiteral("101"));
        QVERIFY(open.model.confirmOpen());
        open.model.setInputs(shotScriptData(true), shotScriptCallbacks(open.fake));
        QVERIFY(!open.model.confirmOpen());
        QVERIFY(open.fake->calls.isEmpty());
    }

    // A callback that is missing takes its control away.
    void missingCallbacksHideTheirControls() {
        ShotScriptSection s;
        // An empty callbacks object replaces the fixture's with the script unlocked, so missing
        // controls are due to the callbacks and not to a read-only section.
        s.model.setInputs(shotScriptData(), StoryboardScriptCallbacks{});
        for (const char* role : {"canEnterSelection", "canAdd", "canReorder"})
            QCOMPARE(s.episode("11", role).toBool(), false);
        QCOMPARE(s.card("11", "101", "canDelete").toBool(), false);
        // Editing is the exception: the card still offers it without any callback.
        QCOMPARE(s.card("11", "101", "canEdit").toBool(), true);
    }

    void headerTexts() {
        ShotScriptSection s;
        // The section's count runs over its episodes, 3 + 1 = 4, while each episode's subtitle
        // counts its own shots only.
        QCOMPARE(s.model.shotCount(), 4);
        QCOMPARE(s.episode("11", "title").toString(), QStringLiteral("第1集：归港"));
        QCOMPARE(s.episode("11", "subtitle").toString(), QStringLiteral("林舟回到故乡 · 共 3 个分镜"));
        QCOMPARE(s.episode("12", "elementKey").toString(), QStringLiteral("workbench-storyboard-episode-12"));
        QCOMPARE(s.card("11", "102", "elementKey").toString(), QStringLiteral("workbench-storyboard-card-11-102"));
    }

    // The rows the board shows: the heading, then per episode its header and one row per card in the shown order,
    // the first and last card marked; a move reorders the rows, an edit of a card's texts leaves them as they are.
    void listRowsFollowTheShownOrder() {
        ShotScriptSection s;
        const auto rows = [&s] {
            QStringList out;
            for (const StoryboardScriptSectionRow& row : s.model.listRows())
                out.append(row.key + (row.firstShot ? QStringLiteral("^") : QString()) +
                           (row.lastShot ? QStringLiteral("$") : QString()));
            return out;
        };
        // Episode 12 has one shot, so its row is first and last at once and carries both marks.
        QCOMPARE(rows(),
                 QStringList({"script-heading", "script-episode-11", "script-shot-11-101^", "script-shot-11-102",
                              "script-shot-11-103$", "script-episode-12", "script-shot-12-201^$"}));
        // Row 2 is the first card, after the heading and the episode's header. Its `shots` must be
        // the very list object of the episode, as the comparison is between pointers, not
        // contents.
        QCOMPARE(s.model.listRows().at(2).shots, shotScriptShots(s.model, QStringLiteral("11")));
        QSignalSpy changes(&s.model, &StoryboardScriptSectionModel::listRowsChanged);
        s.edit(QStringLiteral("102"), {{QStringLiteral("台词"), QStringLiteral("新台词")}});
        QCOMPARE(changes.count(), 0);
        s.model.moveShot(QStringLiteral("11"), 2, 0);
        QCOMPARE(changes.count(), 1);
        // The marks belong to the place and not to the shot: 103 takes over "^" from 101, and 102,
        // now last, gets "$". mid(2, 3) leaves out the heading and the episode's header.
        QCOMPARE(rows().mid(2, 3), QStringList({"script-shot-11-103^", "script-shot-11-101", "script-shot-11-102$"}));
        QTRY_VERIFY(!s.model.isReordering(QStringLiteral("11")));
    }
};

// The .moc include that follows is needed because the Q_OBJECT class is defined in this .cpp file;
// without it the class's generated code would be missing at link time.
MZ_TEST(StoryboardScriptSectionTest)
#include "StoryboardScriptSectionTest.moc"
