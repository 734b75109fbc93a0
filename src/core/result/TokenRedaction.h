#pragma once

#include <QString>

namespace mz {

// A free-text line fit for the log: the values that look like credentials become "***" wherever they stand in it
// (a service's error message may quote the token it refused). What counts: the word after "Bearer"; the value
// after a credential's name and ":" or "=" (…token, password, secret, api key, authorization, signature); a JSON web
// token; an opaque run of 32 or more letters, digits, "-" and "_" mixing letters and digits, except a UUID (the
// keys of paid requests, which the log must keep to be of use).
QString redactTokensInText(const QString& text);

} // namespace mz
