/*
 * Rebuilds HTML in one left-to-right pass, writing only what it recognises instead of deleting
 * from the input. Text is copied as it comes; at each '<', tagEnd() finds where the tag stops and
 * a pattern splits it into name, attributes and slashes. The two tag sets then decide: drop with
 * content, drop the tag but keep its text, or write it again. Attributes are never copied through:
 * href, colspan and rowspan are read out and written afresh.
 */
#include "RichTextSanitizer.h"

#include <QRegularExpression>
#include <QSet>

namespace mz {

namespace {

// Lower-case names only, since the caller lowers the tag name before looking it up. A tag in
// neither set, such as font, loses its markup but keeps its inner text.
const QSet<QString>& allowedTags() {
    static const QSet<QString> tags{
        "a",   "p",     "br",    "hr",    "b",     "strong", "i",  "em",         "u",       "s",     "strike",
        "del", "ins",   "sub",   "sup",   "small", "big",    "h1", "h2",         "h3",      "h4",    "h5",
        "h6",  "ul",    "ol",    "li",    "dl",    "dt",     "dd", "blockquote", "pre",     "code",  "span",
        "div", "table", "thead", "tbody", "tfoot", "tr",     "th", "td",         "caption", "center"};
    return tags;
}

// Dropped together with everything inside them.
const QSet<QString>& droppedWithContent() {
    static const QSet<QString> tags{"script", "style",  "iframe",   "object", "embed",    "noscript", "template",
                                    "svg",    "math",   "head",     "title",  "textarea", "select",   "audio",
                                    "video",  "canvas", "frameset", "frame",  "applet"};
    return tags;
}

// An ampersand is left alone, so an entity already present in the source value is not escaped
// twice.
QString escapeAttribute(QString value) {
    value.replace(QLatin1Char('"'), QLatin1String("&quot;"));
    value.replace(QLatin1Char('<'), QLatin1String("&lt;"));
    value.replace(QLatin1Char('>'), QLatin1String("&gt;"));
    return value;
}

// The end of the tag that starts at `from` ('<'), honouring quoted attribute values; -1 when unterminated.
qsizetype tagEnd(const QString& html, qsizetype from) {
    QChar quote;
    for (qsizetype i = from + 1; i < html.size(); ++i) {
        const QChar c = html.at(i);
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
        } else if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            quote = c;
        } else if (c == QLatin1Char('>')) {
            return i;
        } else if (c == QLatin1Char('<')) {
            // A second '<' outside quotes means the first was plain text: in "2 < 3 <b>" the first
            // one answers -1 and is shown, and the second is then read as a tag.
            return -1;
        }
    }
    return -1;
}

// Answers the first match, or an empty string both for a missing attribute and for an empty one.
// The name must follow whitespace or the start, so data-href is not taken for href.
QString attribute(const QString& attributes, const QString& name) {
    const QRegularExpression re(QStringLiteral("(?:^|\\s)%1\\s*=\\s*(?:\"([^\"]*)\"|'([^']*)'|([^\\s\"'>]+))")
                                    .arg(QRegularExpression::escape(name)),
                                QRegularExpression::CaseInsensitiveOption);
    const auto match = re.match(attributes);
    if (!match.hasMatch())
        return {};
    // Groups 1 to 3 are the double-quoted, single-quoted and bare forms. A group that took no part
    // starts at -1, which tells it from one that matched an empty value.
    for (int group = 1; group <= 3; ++group) {
        if (match.capturedStart(group) >= 0)
            return match.captured(group);
    }
    return {};
}

} // namespace

QString sanitizeRichText(const QString& html) {
    // The lazy third group leaves a final slash to the fourth: "<br/>" gives name br, no
    // attributes and "/". Dots match line breaks because a tag may span lines.
    static const QRegularExpression tagPattern(QStringLiteral("^<(/?)([A-Za-z][A-Za-z0-9]*)(.*?)(/?)>$"),
                                               QRegularExpression::DotMatchesEverythingOption);
    QString out;
    out.reserve(html.size());
    qsizetype i = 0;
    while (i < html.size()) {
        const QChar c = html.at(i);
        if (c != QLatin1Char('<')) {
            out.append(c);
            ++i;
            continue;
        }
        if (html.mid(i, 4) == QLatin1String("<!--")) {
            const qsizetype end = html.indexOf(QLatin1String("-->"), i + 4);
            // An unterminated comment swallows the rest of the input.
            i = end < 0 ? html.size() : end + 3;
            continue;
        }
        const qsizetype end = tagEnd(html, i);
        const auto match = end < 0 ? QRegularExpressionMatch() : tagPattern.match(html.mid(i, end - i + 1));
        // Must come before the match test: the tag pattern needs a letter first, so a doctype
        // would otherwise be shown as text.
        if (end >= 0 && (html.at(i + 1) == QLatin1Char('!') || html.at(i + 1) == QLatin1Char('?'))) {
            i = end + 1; // doctype, processing instruction
            continue;
        }
        if (!match.hasMatch()) {
            out.append(QLatin1String("&lt;"));
            // Only the '<' is consumed, so what follows is scanned again as ordinary input.
            ++i;
            continue;
        }
        const bool closing = !match.captured(1).isEmpty();
        const QString name = match.captured(2).toLower();
        const bool selfClosing = !match.captured(4).isEmpty();
        i = end + 1;
        if (droppedWithContent().contains(name)) {
            // A stray closing or self-closing tag has no content to skip; searching on from it
            // would eat unrelated text.
            if (closing || selfClosing)
                continue;
            // The name needs no regex escaping, as the tag pattern admits only letters and digits.
            const QRegularExpression closeTag(QStringLiteral("</%1\\s*>").arg(name),
                                              QRegularExpression::CaseInsensitiveOption);
            const auto close = closeTag.match(html, i);
            // With no closing tag, everything to the end is dropped.
            i = close.hasMatch() ? close.capturedEnd() : html.size();
            continue;
        }
        if (!allowedTags().contains(name))
            continue;
        if (closing) {
            out.append(QLatin1String("</") + name + QLatin1Char('>'));
            continue;
        }
        out.append(QLatin1Char('<') + name);
        const QString attributes = match.captured(3);
        if (name == QLatin1String("a")) {
            const QString href = attribute(attributes, QStringLiteral("href"));
            if (!href.isEmpty())
                out.append(QStringLiteral(" href=\"%1\"").arg(escapeAttribute(href.trimmed())));
        } else if (name == QLatin1String("td") || name == QLatin1String("th")) {
            for (const char* span : {"colspan", "rowspan"}) {
                bool ok = false;
                const int n = attribute(attributes, QLatin1String(span)).toInt(&ok);
                // Spans of 1 to 99 are kept; a missing value, "0", "100" or "2x" leaves the
                // attribute out.
                if (ok && n > 0 && n < 100)
                    out.append(QStringLiteral(" %1=\"%2\"").arg(QLatin1String(span)).arg(n));
            }
        }
        out.append(selfClosing ? QStringLiteral(" />") : QStringLiteral(">"));
    }
    return out;
}

} // namespace mz
