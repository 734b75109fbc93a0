#pragma once

#include "core/result/Exceptions.h"
#include "core/result/HttpError.h"
#include "core/result/JsonFwd.h"
#include "core/result/JsonTape.h"
#include "core/result/ReplyTape.h"

#include <QString>

#include <memory>
#include <optional>

namespace mz {

// A business failure of the workbench service (a business code and its message); other modules throw it too
// ("formal_quote_required", "insufficient_credits").
class WorkbenchBusinessFailure : public Exception {
public:
    WorkbenchBusinessFailure(QString code, QString message, std::optional<qint64> styleId = std::nullopt);

    const QString& code() const { return m_code; }
    const std::optional<qint64>& styleId() const { return m_styleId; }
    QString toString() const override;

private:
    QString m_code;
    std::optional<qint64> m_styleId;
};

// A business failure read from a current envelope: also the label that read it and a copy of its "data".
class WorkbenchV2BusinessException : public WorkbenchBusinessFailure {
public:
    WorkbenchV2BusinessException(QString label, QString businessCode, QString message, Json data);

    const QString& label() const { return m_label; }
    const QString& businessCode() const { return code(); }
    const Json& data() const { return *m_data; }
    QString toString() const override;

private:
    QString m_label;
    std::shared_ptr<const Json> m_data;
};

// The "data" object of a successful current envelope {"code", "message", "data"}. Throws
// WorkbenchV2BusinessException for code 1 with a business code, InvalidResponseFailure for anything malformed.
// The first form copies the data object once; the second moves it out of the body (pass
// `std::move(response).takeJson()`).
Json unwrapApiEnvelope(const Json& body, const QString& label);
Json unwrapApiEnvelope(Json&& body, const QString& label);
// The same read of a body on a tape: the data object's place on it.
json::TapeValue unwrapApiEnvelope(json::TapeValue body, const QString& label);

// The records `read` makes of a reply's data object, read on the reply's tape when it has one, else on its document
// (`read` takes either).
template <class Read> auto readEnvelopeData(const HttpResponse& response, const QString& label, Read read) {
    if (response.tape)
        return read(unwrapApiEnvelope(response.tape->root(), label));
    return read(unwrapApiEnvelope(response.json(), label));
}

} // namespace mz
