#pragma once

#include <nlohmann/json.hpp>

#include <QString>

namespace mz {

// The current envelope of a success: {"code": 0, "message": "", "data": data}.
nlohmann::ordered_json envelopeBody(nlohmann::ordered_json data);
// The current envelope of a business failure: {"code": 1, "message", "data": {"businessCode", ...extra}}.
nlohmann::ordered_json businessFailureBody(const QString& businessCode, const QString& message,
                                           nlohmann::ordered_json extra = nlohmann::ordered_json::object());

// The older envelope: {"code": 0, "message", "data", "timestamp"} and its failure form.
nlohmann::ordered_json apiResultBody(nlohmann::ordered_json data, const QString& message = QStringLiteral("success"));
nlohmann::ordered_json apiResultFailureBody(int code, const QString& message);

} // namespace mz
