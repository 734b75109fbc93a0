#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>

namespace mz {

// What the stand-in does to one request instead of (or before) answering it normally.
struct StandinFault {
    // Waits this long before answering (or dropping).
    std::chrono::milliseconds delay{0};
    // Answers with this status and an older-envelope failure body instead of the route's answer (0: the route's).
    int status = 0;
    // With `status`: lets the route process the request first and answers that status in place of its answer (a
    // gateway that lost the service's answer after the service took the request).
    bool routeFirst = false;
    // Adds a Retry-After header with this text.
    QByteArray retryAfter;
    // Replaces the body by text that is not valid JSON.
    bool malformedBody = false;
    // Closes the connection without any answer.
    bool dropConnection = false;
    // Lets the route process the request, then closes the connection instead of sending its answer (a reply lost
    // after the service accepted the request).
    bool dropReply = false;
    // Answers 200 (or `status` when set) with a valid older-envelope body of this many bytes instead of the route's
    // answer, made while it is sent and never held whole (0: the route's answer).
    qint64 streamedBodyBytes = 0;
    // Sends that body chunked, announcing no length.
    bool chunked = false;
    // Sends the body `trickleBytes` at a time, one piece every `trickleInterval` on the stand-in's timers (0: at once).
    std::chrono::milliseconds trickleInterval{0};
    qsizetype trickleBytes = 1;
    // Announces the route's whole answer but closes the connection after this many bytes of its body (0: never).
    qint64 dropAfterBytes = 0;
    // Replaces the body by this text as JSON (when not empty).
    QByteArray jsonBody;
    // Replaces the answer's Content-Type (when not empty), after the body's own faults.
    QByteArray contentType;
};

// Faults queued per route ("METHOD path", exact path without the query; method "*" matches any; a segment ":name"
// matches any one segment). Each request of the route takes the next queued fault; once none is left the route
// answers normally.
class StandinFaults {
public:
    void push(const QByteArray& method, const QString& path, const StandinFault& fault, int times = 1);
    // A sequence of statuses, one per request (0: the route's own answer).
    void pushStatuses(const QByteArray& method, const QString& path, const QList<int>& statuses);
    void clear();
    // While set, every request of every route takes this fault before any queued one (the service out of reach
    // when it drops the connection); none lets the routes answer again.
    void setEveryRequest(std::optional<StandinFault> fault) { m_everyRequest = std::move(fault); }
    int pending(const QByteArray& method, const QString& path) const;

    // The fault for this request, if one is queued (taken off the queue).
    std::optional<StandinFault> take(const QByteArray& method, const QString& path);

private:
    static QString key(const QByteArray& method, const QString& path);
    struct PatternFault {
        QByteArray method;
        QStringList segments;
        StandinFault fault;
    };
    QHash<QString, QList<StandinFault>> m_queues;
    // Faults of paths with ":name" segments, in the order they were queued.
    QList<PatternFault> m_patterns;
    std::optional<StandinFault> m_everyRequest;
};

} // namespace mz
