#pragma once

#include <nlohmann/json.hpp>

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrlQuery>

#include <functional>

namespace mz {

// Makes a body while it is sent: the next piece of at most `max` bytes, empty once it is all out.
using StandinBodySource = std::function<QByteArray(qsizetype max)>;

using StandinHeaders = QList<QPair<QByteArray, QByteArray>>;

// One part of a multipart/form-data body.
struct StandinPart {
    QString name;
    QString fileName; // empty for a plain field
    QByteArray contentType;
    QByteArray data;
};

// A request as the stand-in received it.
struct StandinRequest {
    QByteArray method;
    QString path; // as sent (percent-encoded), without the query
    QUrlQuery query;
    StandinHeaders headers;
    QByteArray body;
    // The decoded values of the route's ":name" segments.
    QHash<QString, QString> params;

    QByteArray header(const QByteArray& name) const;
    // The body as JSON; null when it is not JSON.
    nlohmann::ordered_json json() const;
    // The parts of a multipart/form-data body (empty for any other body).
    QList<StandinPart> parts() const;
};

struct StandinResponse {
    int status = 200;
    StandinHeaders headers;
    QByteArray body;
    // A body of `streamLength` bytes made while it is sent instead of `body` (a large video that is never held).
    StandinBodySource stream;
    qint64 streamLength = 0;

    static StandinResponse json(const nlohmann::ordered_json& body, int status = 200);
    static StandinResponse bytes(QByteArray body, const QByteArray& contentType, int status = 200);
    void setHeader(const QByteArray& name, const QByteArray& value);
};

// Splits a multipart/form-data body by the boundary of its Content-Type.
QList<StandinPart> parseMultipart(const QByteArray& contentType, const QByteArray& body);

} // namespace mz
