/*
 * Checks an agreement reply field by field and builds the document from it, and gives both types a
 * text form. The parser settles the optional code first, then reads the required texts in order,
 * so the first bad field decides which failure is thrown.
 */
#include "features/account/agreements/AgreementDocument.h"

#include "core/result/AppFailure.h"

#include <nlohmann/json.hpp>

namespace mz {

namespace {

// The text of `key` when it is a string (a missing key counts as not a string).
std::optional<QString> textOf(const Json& data, const char* key) {
    const auto it = data.find(key);
    if (it == data.end() || !it->is_string())
        return std::nullopt;
    return QString::fromStdString(it->get<std::string>());
}

// Throws `failure` when the text is missing, is not a string, or is empty while `allowEmpty` is
// false. Only length counts: a single space passes as non-empty.
QString requireText(const Json& data, const char* key, bool allowEmpty, const char* failure) {
    const auto text = textOf(data, key);
    if (!text || (!allowEmpty && text->isEmpty()))
        throw InvalidResponseFailure(QString::fromUtf8(failure));
    return *text;
}

} // namespace

QString AgreementDetail::toString() const {
    // One arg() call with all the texts fills the places in a single pass, so a "%1" inside a
    // change note is not replaced in turn.
    return QStringLiteral("AgreementDetail(code: %1, name: %2, version: %3, effectiveAt: %4, changeNote: %5, "
                          "updatedAt: %6)")
        .arg(mz::toString(code), name, version, effectiveAt, changeNote, updatedAt);
}

// Gives the body's length in place of the HTML itself.
QString AgreementDocument::toString() const {
    return QStringLiteral("AgreementDocument(detail: %1, content: %2 characters)")
        .arg(detail.toString())
        .arg(content.size());
}

AgreementDocument parseAgreementDocument(const Json& data, AgreementCode requested) {
    if (!data.is_object())
        throw InvalidResponseFailure(QStringLiteral("Agreement detail must be an object"));
    // Present means a text: a null "code" is refused like any other non-text.
    if (const auto it = data.find("code"); it != data.end()) {
        if (!it->is_string())
            throw InvalidResponseFailure(QStringLiteral("Agreement code must be a string"));
        const QString wire = QString::fromStdString(it->get<std::string>());
        const auto code = agreementCodeFromWire(wire);
        if (!code)
            throw InvalidResponseFailure(QStringLiteral("Unknown agreement code: ") + wire);
        // A known code is still refused when it is not the one asked for: "privacy_policy" in
        // reply to a userAgreement request throws.
        if (*code != requested)
            throw InvalidResponseFailure(QStringLiteral("Agreement detail code mismatch"));
    }
    AgreementDocument document;
    // Taken from the request, since the reply may leave "code" out; when present it has been found
    // equal above.
    document.detail.code = requested;
    document.detail.name = requireText(data, "name", false, "Agreement name must be a string");
    document.detail.version = requireText(data, "version", false, "Agreement version must be a string");
    // The effective date, the change note and the content may be empty but must be there:
    // "change_note": "" is accepted, a missing or null one throws.
    document.detail.effectiveAt = requireText(data, "effective_at", true, "Agreement effective_at must be a string");
    document.detail.changeNote = requireText(data, "change_note", true, "Agreement change_note must be a string");
    document.detail.updatedAt = requireText(data, "updated_at", false, "Agreement updated_at must be a string");
    document.content = requireText(data, "content", true, "Agreement content must be a string");
    return document;
}

} // namespace mz
