#pragma once

#include "StandinServer.h"
#include "core/async/TimerSource.h"
#include "core/network/HttpClient.h"

#include <memory>

namespace mz::test {

// Starts a stand-in on loopback and a client of it, both on the system's timers; false when it cannot listen.
inline bool startStandin(std::unique_ptr<StandinServer>& server, std::shared_ptr<HttpClient>& client) {
    server = std::make_unique<StandinServer>(TimerSource::system());
    if (!server->listen())
        return false;
    HttpClientOptions options;
    options.baseUrl = server->baseUrl();
    options.timers = &TimerSource::system();
    client = HttpClient::create(options);
    return true;
}

} // namespace mz::test
