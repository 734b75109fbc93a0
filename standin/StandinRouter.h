#pragma once

#include "StandinHttp.h"

#include <functional>
#include <optional>
#include <vector>

namespace mz {

// Routes by method and path pattern; a pattern segment ":name" matches one segment and hands it on, decoded, in
// the request's params.
class StandinRouter {
public:
    using Handler = std::function<StandinResponse(const StandinRequest& request)>;

    void add(const QByteArray& method, const QString& pattern, Handler handler);
    void get(const QString& pattern, Handler handler) { add("GET", pattern, std::move(handler)); }
    void post(const QString& pattern, Handler handler) { add("POST", pattern, std::move(handler)); }
    void put(const QString& pattern, Handler handler) { add("PUT", pattern, std::move(handler)); }
    void del(const QString& pattern, Handler handler) { add("DELETE", pattern, std::move(handler)); }

    // The handler's response, or none when no route matches (routes added later win over earlier ones).
    std::optional<StandinResponse> route(StandinRequest& request) const;

private:
    struct Route {
        QByteArray method;
        QStringList segments;
        Handler handler;
    };
    std::vector<Route> m_routes;
};

} // namespace mz
