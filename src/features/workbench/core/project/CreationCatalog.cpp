/*
 * Fetches the voice and emotion lists, keeps each in memory after its first success, and offers
 * them through providers. A request passes from a provider to CreationCatalog, which answers from
 * its state or asks the remote source, which in turn reads the reply into records. The public
 * methods are plain functions that hand shared pointers to separate coroutines, so a running fetch
 * owns what it uses and does not depend on the object that started it.
 */
#include "CreationCatalog.h"

#include "core/network/ApiResult.h"
#include "core/network/NetworkProviders.h"
#include "core/result/GuardedCall.h"

#include <nlohmann/json.hpp>

namespace mz {

namespace {

// Taking the pointer by value stores it in the coroutine frame, which keeps the client alive
// across the co_await. A member coroutine would hold only a bare this.
QCoro::Task<QList<Voice>> creationCatalogFetchVoices(std::shared_ptr<ApiClient> api) {
    const Json list =
        co_await fetchApiResultList(api, QStringLiteral("/api/mobile/voices"), QStringLiteral("creation voices"));
    co_return readVoices(list);
}

QCoro::Task<QList<Emotion>> creationCatalogFetchEmotions(std::shared_ptr<ApiClient> api) {
    const Json list =
        co_await fetchApiResultList(api, QStringLiteral("/api/mobile/emotions"), QStringLiteral("creation emotions"));
    co_return readEmotions(list);
}

QCoro::Task<QList<VoiceOption>> creationCatalogVoiceOptions(std::shared_ptr<CreationCatalog> catalog) {
    // Goes through the catalog and so uses its kept list when there is one.
    const QList<Voice> voices = co_await catalog->fetchVoices();
    QList<VoiceOption> options;
    options.reserve(voices.size());
    for (const Voice& voice : voices)
        options.append(voiceOptionOf(voice));
    co_return options;
}

} // namespace

CreationCatalogRemoteSource::CreationCatalogRemoteSource(std::shared_ptr<ApiClient> api) : m_api(std::move(api)) {}

QCoro::Task<QList<Voice>> CreationCatalogRemoteSource::fetchVoices() const {
    return creationCatalogFetchVoices(m_api);
}

QCoro::Task<QList<Emotion>> CreationCatalogRemoteSource::fetchEmotions() const {
    return creationCatalogFetchEmotions(m_api);
}

// The state lives in its own shared object, so a fetch that ends after the catalog is gone still
// has somewhere to store its result.
CreationCatalog::CreationCatalog(std::shared_ptr<CreationCatalogRemoteSource> remote)
    : m_state(std::make_shared<State>()) {
    m_state->remote = std::move(remote);
}

QCoro::Task<QList<Voice>> CreationCatalog::fetchVoices() {
    return voicesOf(m_state);
}

QCoro::Task<QList<Emotion>> CreationCatalog::fetchEmotions() {
    return emotionsOf(m_state);
}

QCoro::Task<QList<Voice>> CreationCatalog::voicesOf(std::shared_ptr<State> state) {
    // The optional tells "not fetched yet" from "fetched and empty", so an empty list is kept and
    // returned as well.
    if (state->voices)
        co_return *state->voices;
    auto fetch = [remote = state->remote]() { return remote->fetchVoices(); };
    auto guarded = guardRepositoryCallOrThrow(QStringLiteral("CreationCatalog.fetchVoices"), std::move(fetch));
    QList<Voice> voices = co_await std::move(guarded);
    // A failed fetch throws at the co_await above and skips this line, which leaves the state
    // unset.
    state->voices = voices;
    co_return voices;
}

// Follows the same steps as voicesOf on its own field, so one list can fail while the other stays
// kept.
QCoro::Task<QList<Emotion>> CreationCatalog::emotionsOf(std::shared_ptr<State> state) {
    if (state->emotions)
        co_return *state->emotions;
    auto fetch = [remote = state->remote]() { return remote->fetchEmotions(); };
    auto guarded = guardRepositoryCallOrThrow(QStringLiteral("CreationCatalog.fetchEmotions"), std::move(fetch));
    QList<Emotion> emotions = co_await std::move(guarded);
    state->emotions = emotions;
    co_return emotions;
}

const Provider<std::shared_ptr<CreationCatalogRemoteSource>> creationCatalogRemoteSourceProvider{
    "creationCatalogRemoteSourceProvider",
    [](Ref& ref) { return std::make_shared<CreationCatalogRemoteSource>(ref.watch(apiClientProvider)); }};

const Provider<std::shared_ptr<CreationCatalog>> creationCatalogProvider{
    "creationCatalogProvider",
    [](Ref& ref) { return std::make_shared<CreationCatalog>(ref.watch(creationCatalogRemoteSourceProvider)); }};

// Rebuilding this provider maps the voices again but sends no new request once the catalog has
// kept them.
const Provider<SharedFuture<QList<VoiceOption>>> creationVoicesProvider{
    "creationVoicesProvider", [](Ref& ref) {
        return SharedFuture<QList<VoiceOption>>::fromTask(
            creationCatalogVoiceOptions(ref.watch(creationCatalogProvider)));
    }};

const Provider<SharedFuture<QList<Emotion>>> creationEmotionsProvider{
    "creationEmotionsProvider", [](Ref& ref) {
        const std::shared_ptr<CreationCatalog> catalog = ref.watch(creationCatalogProvider);
        return SharedFuture<QList<Emotion>>::fromTask(catalog->fetchEmotions());
    }};

} // namespace mz
