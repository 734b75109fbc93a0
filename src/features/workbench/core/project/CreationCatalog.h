#pragma once

#include "features/workbench/core/model/CreationCatalogRecords.h"

#include "core/async/SharedFuture.h"
#include "core/scope/Scope.h"

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace mz {

class ApiClient;

// The catalog requests: GET "/api/mobile/voices" and "/api/mobile/emotions" (older envelope, a list under
// "data"), labelled "creation voices" and "creation emotions"; lists in the service's order.
class CreationCatalogRemoteSource {
public:
    explicit CreationCatalogRemoteSource(std::shared_ptr<ApiClient> api);

    QCoro::Task<QList<Voice>> fetchVoices() const;
    QCoro::Task<QList<Emotion>> fetchEmotions() const;

private:
    std::shared_ptr<ApiClient> m_api;
};

// The voice and emotion lists, each fetched once per run and kept (never refreshed). A failed fetch keeps nothing:
// it is logged under "CreationCatalog.fetchVoices" ("CreationCatalog.fetchEmotions"), thrown as its AppFailure,
// and the next call fetches again. Calls made while a fetch runs fetch too; the last to finish is kept.
class CreationCatalog {
public:
    explicit CreationCatalog(std::shared_ptr<CreationCatalogRemoteSource> remote);

    QCoro::Task<QList<Voice>> fetchVoices();
    QCoro::Task<QList<Emotion>> fetchEmotions();

private:
    struct State {
        std::shared_ptr<CreationCatalogRemoteSource> remote;
        std::optional<QList<Voice>> voices;
        std::optional<QList<Emotion>> emotions;
    };
    static QCoro::Task<QList<Voice>> voicesOf(std::shared_ptr<State> state);
    static QCoro::Task<QList<Emotion>> emotionsOf(std::shared_ptr<State> state);

    std::shared_ptr<State> m_state;
};

// Both live as long as the root scope, so the lists are kept for the whole run.
extern const Provider<std::shared_ptr<CreationCatalogRemoteSource>> creationCatalogRemoteSourceProvider;
extern const Provider<std::shared_ptr<CreationCatalog>> creationCatalogProvider;
// The catalog's voices as picker options, in order; a failed fetch is the future's error (invalidate the provider
// to ask again).
extern const Provider<SharedFuture<QList<VoiceOption>>> creationVoicesProvider;
extern const Provider<SharedFuture<QList<Emotion>>> creationEmotionsProvider;

} // namespace mz
