/*
 * Supplies the account tests with doubles whose state and answers the test sets. Session, toasts
 * and repositories reach the code under test through provider overrides, some of which point back
 * into the double, so a double has to outlive the scope built from it. The fakes note arguments or
 * count calls, and give replies that were queued beforehand or that the test sends while a call is
 * held. ProfileStorage needs no scope: it joins the profile cache and repository to a fake service
 * by their constructors.
 */
#pragma once

#include "AccountTestDoubles.h"

#include "support/Running.h"

#include "core/async/ManualClock.h"
#include "core/storage/KeyValueStore.h"
#include "design/AppToastQueue.h"
#include "features/account/api/AuthSessionView.h"
#include "features/account/api/MyDramasController.h"
#include "features/account/profile/ProfileCache.h"
#include "features/account/profile/ProfileRemoteDataSource.h"
#include "features/account/profile/ProfileRepo.h"
#include "features/account/realname/RealNameAuthRepo.h"

#include <QTemporaryDir>

#include <optional>
#include <vector>

namespace mz::test {

// Plays the session view: the scope sees whatever view the test sets, and the identity derived from it.
struct SessionDriver {
    AuthSessionView view;
    // Shared with the override's closure, which fills it when the provider is built; empty until
    // then, so set() can tell whether there is a provider to notify.
    std::shared_ptr<std::optional<Ref>> ref = std::make_shared<std::optional<Ref>>();

    std::vector<Override> overrides() {
        auto holder = ref;
        // Captured as a plain pointer, so the driver must stay at its address for as long as the
        // scope may build the provider; a moved or copied driver would leave the closure reading
        // the old object.
        auto* self = this;
        return {authSessionViewProvider.overrideWith([holder, self](Ref& r) {
                    holder->emplace(r);
                    return self->view;
                }),
                sessionIdentityProvider.overrideWith(
                    [](Ref& r) { return sessionIdentityOf(r.watch(authSessionViewProvider)); })};
    }
    void signIn(const QString& userId, qint64 epoch) { set(AuthSessionView{userId, epoch, false, std::nullopt}); }
    void signOut(qint64 epoch) { set(AuthSessionView{std::nullopt, epoch, false, std::nullopt}); }
    // Before the provider is built only the stored view changes, and the first read picks it up.
    // Afterwards setSelf pushes the new view, and the identity follows because it watches that
    // provider. A test can therefore sign in before or after it creates the scope.
    void set(AuthSessionView next) {
        view = std::move(next);
        if (*ref)
            (*ref)->setSelf(view);
    }
};

// The profile service, scripted per request.
class FakeProfileRemoteDataSource final : public ProfileRemoteDataSource {
public:
    Scripted<UserProfile> get;
    Scripted<UserProfile> update;
    Scripted<UserProfile> upload;
    std::optional<QString> lastName;
    std::optional<AvatarFile> lastFile;

    QCoro::Task<UserProfile> getProfile() override { return get.run(); }
    // Only the name is recorded; a test cannot check the first argument through this fake.
    QCoro::Task<UserProfile> updateProfile(std::optional<QString>, std::optional<QString> name) override {
        lastName = name;
        return update.run();
    }
    QCoro::Task<UserProfile> uploadAvatar(AvatarFile file) override {
        lastFile = file;
        return upload.run();
    }
    void endHeldCalls() {
        get.endHeld();
        update.endHeld();
        upload.endHeld();
    }
};

class FakeRealNameAuthRepo final : public RealNameAuthRepo {
public:
    RepoReplies<RealNameStatus> status;
    // Kept apart from status so that a load can be answered while a submission is still held.
    RepoReplies<RealNameStatus> submitted;
    QString lastName;
    QString lastIdCard;

    QCoro::Task<Result<RealNameStatus>> getStatus() override { return status.next(); }
    QCoro::Task<Result<RealNameStatus>> submit(QString realName, QString idCard) override {
        lastName = realName;
        lastIdCard = idCard;
        return submitted.next();
    }
    void endHeldCalls() {
        status.endHeld();
        submitted.endHeld();
    }
};

inline UserProfile profileOf(const QString& id, const QString& nickname = QStringLiteral("墨舟用户")) {
    UserProfile profile;
    profile.id = id;
    profile.nickname = nickname;
    return profile;
}

// An empty name takes its text from the number: 1 gives 已认证, 2 gives 驳回, and 0 or an unlisted 7
// gives 未认证.
inline RealNameStatus statusOf(int status, const QString& name = {}) {
    RealNameStatus s;
    s.status = status;
    s.statusName = name.isEmpty() ? (status == 1   ? QStringLiteral("已认证")
                                     : status == 2 ? QStringLiteral("驳回")
                                                   : QStringLiteral("未认证"))
                                  : name;
    return s;
}

// Toasts as the screens asked for them.
struct ToastLog {
    std::vector<AppToastMessage> shown;
    // The presenter writes through a pointer to this log, so the log must not move while the scope
    // can still show toasts.
    Override override() {
        return appToastPresenterProvider.overrideWithValue(
            [this](QObject*, const AppToastMessage& message) { shown.push_back(message); });
    }
    std::optional<AppToastMessage> last() const {
        return shown.empty() ? std::nullopt : std::optional<AppToastMessage>(shown.back());
    }
};

// A key-value store in a temporary directory and a manual clock under the profile cache.
struct ProfileStorage {
    QTemporaryDir dir;
    // Members are built in the order they are declared, and this one needs the directory above it,
    // the cache needs store and clock, and the repository needs remote and cache. Reordering them
    // would pass on members that do not exist yet.
    std::shared_ptr<KeyValueStore> store = KeyValueStore::open(dir.path());
    ManualClock clock;
    std::shared_ptr<ProfileCache> cache = std::make_shared<ProfileCache>(store, clock);
    std::shared_ptr<FakeProfileRemoteDataSource> remote = std::make_shared<FakeProfileRemoteDataSource>();
    std::shared_ptr<ProfileRepo> repo = std::make_shared<ProfileRepo>(remote, cache);
};

// The user's dramas as a test plays them: reloads and page loads are counted and answer at once.
class ScriptedDramas final : public MyDramasController {
public:
    LoadState<MyDramaProjects> current;
    bool more = false;
    bool loadingMore = false;
    int reloads = 0;
    int loadMores = 0;

    LoadState<MyDramaProjects> state() const override { return current; }
    bool hasMoreFlag() const override { return more; }
    std::optional<QString> nextCursor() const override {
        return more ? std::optional<QString>(QStringLiteral("next")) : std::nullopt;
    }
    bool isLoadingMore() const override { return loadingMore; }
    // Goes through reload, so a refresh raises the reloads counter too.
    QCoro::Task<> refresh() override { return reload(std::nullopt, std::nullopt); }
    QCoro::Task<> reload(std::optional<QString>, std::optional<QString>) override {
        ++reloads;
        co_return;
    }
    QCoro::Task<> loadMore() override {
        ++loadMores;
        co_return;
    }
    void removeProject(qint64) override {}
    // Both fields are set before the signal goes out, so a listener that reads them back sees the
    // new pair.
    void set(LoadState<MyDramaProjects> state, bool hasMore) {
        current = std::move(state);
        more = hasMore;
        emit stateChanged();
    }
};

} // namespace mz::test
