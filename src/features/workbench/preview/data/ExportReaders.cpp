/*
 * Turns loosely typed export replies into checked values. The number and time readers all go
 * through one lenient integer reader and answer with no value instead of failing, while the status
 * and token readers reach members through a lookup that yields null for anything absent, so nested
 * lookups need no checks between them. Status words are lower-cased where they are read, and the
 * word tests rely on that. The argument checks near the end are the part that throws.
 */
#include "features/workbench/preview/data/ExportReaders.h"

#include "core/async/UtcTime.h"
#include "core/network/ServiceTime.h"
#include "core/result/AppFailure.h"
#include "core/result/Exceptions.h"
#include "features/workbench/preview/api/WorkbenchPreviewApi.h"
#include "features/workbench/preview/data/EpisodeTimelineReader.h"

#include <nlohmann/json.hpp>

#include <QDateTime>

#include <algorithm>
#include <cmath>

namespace mz {

namespace {

std::optional<qint64> fromReal(double number) {
    // The bound sits just below 2^63 (about 9.22e18), so the cast that follows cannot overflow;
    // NaN and infinities are refused too.
    if (!std::isfinite(number) || std::fabs(number) >= 9.2e18)
        return std::nullopt;
    // Rounds toward zero: 2.7 gives 2 and -2.7 gives -2.
    return qint64(std::trunc(number));
}

std::optional<TimePoint> parseDateTime(const QString& text) {
    if (const auto parsed = parseUtcIso8601(text))
        return parsed;
    // Second try for texts the UTC parser refuses; Qt reads one without an offset as local time.
    const QDateTime time = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!time.isValid())
        return std::nullopt;
    return boundedMsAsTime(time.toMSecsSinceEpoch());
}

} // namespace

const Json& exportMember(const Json& object, const char* key) {
    // A static null lets the function return a reference even when nothing is found. A found
    // member is a reference into `object`, so it must not outlive it.
    static const Json null;
    if (!object.is_object())
        return null;
    const auto found = object.find(key);
    return found == object.end() ? null : *found;
}

std::optional<qint64> readLenientInt(const Json& value) {
    if (value.is_number_integer())
        return value.is_number_unsigned() ? qint64(value.get<quint64>()) : value.get<qint64>();
    if (value.is_number_float())
        return fromReal(value.get<double>());
    if (value.is_string()) {
        const QString text = QString::fromStdString(value.get<std::string>()).trimmed();
        bool ok = false;
        const qint64 whole = text.toLongLong(&ok);
        if (ok)
            return whole;
        // Reached by texts that are numbers but not plain integers: "12.9" gives 12 and "1e3"
        // gives 1000.
        const double real = text.toDouble(&ok);
        return ok ? fromReal(real) : std::nullopt;
    }
    return std::nullopt;
}

std::optional<qint64> readNonNegativeInt(const Json& value) {
    const auto v = readLenientInt(value);
    return v && *v >= 0 ? v : std::nullopt;
}

std::optional<qint64> readPositiveId(const Json& value) {
    const auto v = readLenientInt(value);
    return v && *v >= 1 ? v : std::nullopt;
}

std::optional<TimePoint> readLenientInstant(const Json& value) {
    if (value.is_string()) {
        const QString text = QString::fromStdString(value.get<std::string>()).trimmed();
        if (const auto parsed = parseDateTime(text))
            return parsed;
        bool ok = false;
        // Just the flag matters here: a text that is neither a date nor a number stops, and a
        // numeric one is read again below.
        text.toDouble(&ok);
        if (!ok)
            return std::nullopt;
    }
    const auto number = readLenientInt(value);
    // Zero and negative numbers count as missing, not as the epoch or earlier.
    if (!number || *number < 1)
        return std::nullopt;
    // Beyond the calendar counts as missing.
    if (*number > 99999999999LL)
        return boundedMsAsTime(*number);
    // For example, 1700000000 is taken as seconds, while 1700000000000 is over the limit and is
    // taken as milliseconds.
    return boundedSecondsAsTime(*number);
}

std::optional<qint64> readEpochMillis(const Json& value) {
    // The number is tried before the date, the reverse of readLenientInstant, and its unit is not
    // guessed: the text "2024" means 2024 milliseconds.
    const auto number = readLenientInt(value);
    if (number && *number > 0)
        return boundedMs(*number);
    if (value.is_string()) {
        // Flooring rounds down for instants before the epoch as well, where a plain cast would
        // round toward zero.
        if (const auto parsed = parseDateTime(QString::fromStdString(value.get<std::string>()).trimmed()))
            return std::chrono::floor<std::chrono::milliseconds>(parsed->time_since_epoch()).count();
    }
    return std::nullopt;
}

QList<Json> readJsonList(const Json& value) {
    QList<Json> out;
    if (!value.is_array())
        return out;
    out.reserve(qsizetype(value.size()));
    // Replacing instead of skipping keeps positions and length: [1, {"a":2}] becomes [{},
    // {"a":2}].
    for (const Json& element : value)
        out.append(element.is_object() ? element : Json::object());
    return out;
}

QString exportBatchStatusText(const Json& object) {
    // With no status at either level the result is empty, which readyDownloadToken takes as ready.
    return readJsonText(exportMember(object, "status"))
        .value_or(readJsonText(exportMember(exportMember(object, "batch"), "status")).value_or(QString()))
        .toLower();
}

QString exportCompletionStatusText(const Json& object) {
    return readJsonText(exportMember(object, "completionStatus"))
        .value_or(readJsonText(exportMember(exportMember(object, "batch"), "completionStatus")).value_or(QString()))
        .toLower();
}

bool isSuccessStatusText(const QString& status) {
    return status == QLatin1String("success") || status == QLatin1String("succeeded") ||
           status == QLatin1String("completed");
}

bool isFailedExportStatus(const QString& status) {
    // Matched exactly, so the status must already be in lower case, as exportBatchStatusText
    // returns it.
    static const QStringList words{QStringLiteral("failed"), QStringLiteral("cancelled"), QStringLiteral("canceled"),
                                   QStringLiteral("timeout"), QStringLiteral("expired")};
    return words.contains(status);
}

std::optional<QString> readyDownloadToken(const Json& reply) {
    const QString status = exportBatchStatusText(reply);
    // The status outranks the token: a reply with status "processing" gives none even if it
    // carries a token.
    if (!status.isEmpty() && !isSuccessStatusText(status) && status != QLatin1String("ready"))
        return std::nullopt;
    if (auto token = readJsonText(exportMember(reply, "token")))
        return token;
    if (auto token = readJsonText(exportMember(reply, "downloadToken")))
        return token;
    return readJsonText(exportMember(exportMember(reply, "download"), "token"));
}

QString exportFailureMessage(const Json& data) {
    if (auto text = readJsonText(exportMember(data, "errorMessage")))
        return *text;
    if (auto text = readJsonText(exportMember(data, "message")))
        return *text;
    const QString status = exportBatchStatusText(data);
    if (status == QLatin1String("cancelled") || status == QLatin1String("canceled"))
        return QStringLiteral("导出已取消");
    return QStringLiteral("导出失败");
}

QList<qint64> checkExportEpisodeIds(QList<qint64> ids) {
    // Sorting first makes the check of the first id cover the whole list: [5, 0, 3] becomes [0, 3,
    // 5] and is refused. Duplicates are kept.
    std::sort(ids.begin(), ids.end());
    if (ids.isEmpty() || ids.first() < 1)
        throw ArgumentError(QStringLiteral("must contain positive ids"), QStringLiteral("episodeIds"));
    return ids;
}

QString checkClientMutationId(const QString& text, const QString& name) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        throw ArgumentError(QStringLiteral("must not be blank"), name);
    // Counted after trimming and in UTF-16 units, so surrounding blanks do not use up the limit.
    if (trimmed.size() > 64)
        throw ArgumentError(QStringLiteral("must not exceed 64 characters"), name);
    return trimmed;
}

void checkNotCancelled(const CancelToken& token) {
    if (token.isCancelled())
        throw CancelledFailure(QStringLiteral("操作已取消"));
}

QString buildScriptCopyExportsPath(qint64 projectId, qint64 scriptCopyId) {
    return previewScriptCopyPath(projectId, scriptCopyId) + QStringLiteral("/exports");
}

} // namespace mz
