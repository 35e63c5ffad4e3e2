/*
 * Rewrites a URL so that the values of listed parameter names in its query and its name=value
 * fragment read as the mask, and leaves the rest of the URL in place. redactUrlParameters first
 * tries plainUrlParts, a hand split that is kept only when the text needs no rewriting by the URL
 * parser. Any other URL goes through QUrl in tolerant mode, and a URL that QUrl rejects comes back
 * unchanged. The query and the fragment are then split into OrderedParameters, which keep each
 * name once, at its first position, with all of its values. The rebuilds write each name with
 * either its last value or the mask: query pieces are encoded one component at a time, while the
 * fragment is joined first and then normalised as a whole.
 */
#include "core/utils/logging/url_parameter_redaction.h"

#include <QHash>
#include <QUrl>

#include <algorithm>
#include <array>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace velmo {

namespace {

// Both rebuilds escape the brackets, so the mask appears in the output as "%5BREDACTED%5D".
const QString kMask = QStringLiteral("[REDACTED]");

// A name must equal one of these after ASCII lower-casing; a substring does not count, so
// "user_token" is kept while "Token" and "TOKEN" are masked.
constexpr std::array<std::u16string_view, 20> kSensitiveNames = {u"username",
                                                                 u"user",
                                                                 u"password",
                                                                 u"pwd",
                                                                 u"pass",
                                                                 u"token",
                                                                 u"api_key",
                                                                 u"apikey",
                                                                 u"secret",
                                                                 u"auth",
                                                                 u"access_token",
                                                                 u"refresh_token",
                                                                 u"owner_session_token",
                                                                 u"config_token",
                                                                 u"purchase_token",
                                                                 u"code",
                                                                 u"id_token",
                                                                 u"email",
                                                                 u"hash",
                                                                 u"signature"};

bool isListedName(QStringView lowered)
{
    return std::any_of(kSensitiveNames.begin(), kSensitiveNames.end(),
                       [lowered](std::u16string_view listed) {
                           return lowered == QStringView(listed.data(), qsizetype(listed.size()));
                       });
}

bool isSensitiveName(const QString& name)
{
    // Most names are ASCII: lowered in place, they need no new string.
    std::array<char16_t, 32> lowered;
    // A name of at most 32 code units, all below 0x80, is lowered into the stack buffer by setting
    // bit 0x20 on A-Z. A longer name, or one with any non-ASCII unit, falls back to
    // QString::toLower, which also lowers non-ASCII letters.
    if (name.size() <= qsizetype(lowered.size())) {
        bool ascii = true;
        for (qsizetype i = 0; i < name.size() && ascii; ++i) {
            const char16_t c = name[i].unicode();
            ascii = c < 0x80;
            lowered[std::size_t(i)] = c >= u'A' && c <= u'Z' ? char16_t(c | 0x20) : c;
        }
        if (ascii)
            return isListedName(QStringView(lowered.data(), name.size()));
    }
    return isListedName(name.toLower());
}

bool isUnreserved(uint c)
{
    // This is the RFC 3986 unreserved set. Callers pass UTF-8 bytes or UTF-16 units, so nothing at
    // or above 0x80 ever passes.
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

int hexValue(QChar c)
{
    // Callers use the -1 to tell a valid escape from a stray "%".
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    return -1;
}

void appendEscape(QString& out, uchar byte)
{
    // Escapes always come out with upper-case digits: 0x2F is written as "%2F".
    static const char digits[] = "0123456789ABCDEF";
    out += u'%';
    out += QLatin1Char(digits[byte >> 4]);
    out += QLatin1Char(digits[byte & 0xF]);
}

// A query component: unreserved characters kept, a space as "+", the rest escaped.
QString encodeQueryComponent(const QString& component)
{
    QString out;
    // The encoding works on UTF-8 bytes, so a non-ASCII character becomes one escape per byte: "é"
    // is written as "%C3%A9".
    for (const uchar byte : component.toUtf8()) {
        if (isUnreserved(byte))
            out += QLatin1Char(char(byte));
        else if (byte == ' ')
            out += u'+';
        else
            appendEscape(out, byte);
    }
    return out;
}

// "+" read as a space and percent escapes decoded as UTF-8.
QString decodeQueryComponent(QStringView component)
{
    // With neither "+" nor "%" present, the text is already decoded.
    if (!component.contains(u'%') && !component.contains(u'+'))
        return component.toString();
    QByteArray bytes;
    bytes.reserve(component.size());
    for (qsizetype i = 0; i < component.size(); ++i) {
        const char16_t c = component[i].unicode();
        if (c == u'+') {
            bytes += ' ';
        } else if (c == u'%' && i + 2 < component.size() && hexValue(component[i + 1]) >= 0 &&
                   hexValue(component[i + 2]) >= 0) {
            bytes += char(hexValue(component[i + 1]) * 16 + hexValue(component[i + 2]));
            i += 2;
        } else if (c < 0x80) {
            bytes += char(c);
        } else {
            bytes += component.mid(i, 1).toUtf8();
        }
    }
    // Bytes from escapes and from literal characters are collected first and decoded only here, so
    // a character spread over several escapes comes out as one character.
    return QString::fromUtf8(bytes);
}

// Names with their values in the order of each name's first appearance.
class OrderedParameters {
public:
    void add(QString name, QString value)
    {
        // A repeated name appends its value to its first entry.
        const qsizetype found = indexOf(name);
        if (found >= 0) {
            m_entries[std::size_t(found)].second.push_back(std::move(value));
            return;
        }
        m_entries.push_back({std::move(name), {std::move(value)}});
        // The hash index is built only past eight names. The first time, every entry is inserted;
        // after that, only the new last one is. Stored indices are therefore always positions in
        // m_entries.
        if (m_entries.size() > kFewNames) {
            for (qsizetype i = m_index.isEmpty() ? 0 : qsizetype(m_entries.size()) - 1;
                 i < qsizetype(m_entries.size()); ++i)
                m_index.insert(m_entries[std::size_t(i)].first, i);
        }
    }
    bool isEmpty() const { return m_entries.empty(); }
    const std::vector<std::pair<QString, QStringList>>& entries() const { return m_entries; }

private:
    // A URL's few names are looked up in order; the hash table is built only for many.
    static constexpr std::size_t kFewNames = 8;

    qsizetype indexOf(const QString& name) const
    {
        // The index stays empty while there are at most eight names, and a linear scan finds them.
        // After that the hash answers, with -1 for an unknown name.
        if (m_index.isEmpty()) {
            for (std::size_t i = 0; i < m_entries.size(); ++i)
                if (m_entries[i].first == name)
                    return qsizetype(i);
            return -1;
        }
        return m_index.value(name, -1);
    }

    // Every value seen is kept for each name, but the rebuilds read only the last one.
    std::vector<std::pair<QString, QStringList>> m_entries;
    QHash<QString, qsizetype> m_index;
};

// Every name=value pair with all its values; empty pairs are skipped.
OrderedParameters splitQuery(QStringView query)
{
    OrderedParameters parameters;
    // Empty pieces, as from "&&" or a trailing "&", are dropped. A piece without "=" gets an empty
    // value. For example, "a&b=1&a=2" gives a with the values "" and "2", and b with "1".
    for (QStringView pair : query.split(u'&')) {
        if (pair.isEmpty())
            continue;
        const qsizetype equals = pair.indexOf(u'=');
        if (equals < 0)
            parameters.add(decodeQueryComponent(pair), QString());
        else
            parameters.add(decodeQueryComponent(pair.left(equals)),
                           decodeQueryComponent(pair.mid(equals + 1)));
    }
    return parameters;
}

QString rebuildQuery(const OrderedParameters& parameters)
{
    QStringList pairs;
    for (const auto& [name, values] : parameters.entries()) {
        // The last value wins at the name's first position: "a=1&token=x&a=2" becomes
        // "a=2&token=%5BREDACTED%5D".
        const QString value = isSensitiveName(name) ? kMask : values.last();
        QString pair = encodeQueryComponent(name);
        // An empty value drops the "=", so "flag=" comes back as "flag".
        if (!value.isEmpty())
            pair += u'=' + encodeQueryComponent(value);
        pairs << pair;
    }
    return pairs.join(u'&');
}

// A fragment read like a query string: the last value of a name wins at the name's first
// position; a pair with nothing before its "=" is skipped.
OrderedParameters splitFragment(QStringView fragment)
{
    OrderedParameters parameters;
    for (QStringView element : fragment.split(u'&')) {
        // This differs from splitQuery, which keeps a "=x" pair under an empty name.
        const qsizetype equals = element.indexOf(u'=');
        if (equals < 0) {
            if (!element.isEmpty())
                parameters.add(decodeQueryComponent(element), QString());
        } else if (equals > 0) {
            parameters.add(decodeQueryComponent(element.left(equals)),
                           decodeQueryComponent(element.mid(equals + 1)));
        }
    }
    return parameters;
}

bool allowedInFragment(char16_t c)
{
    // Besides the unreserved characters, a fragment may hold these unescaped: the sub-delimiters,
    // ":", "@", "/" and "?".
    return isUnreserved(c) || QStringView(u"!$&'()*+,;=:@/?").contains(QChar(c));
}

// Escapes what a fragment may not hold; valid escapes stay, those of unreserved characters
// are decoded, a lone "%" becomes "%25".
QString normalizeFragment(const QString& fragment)
{
    QString out;
    for (qsizetype i = 0; i < fragment.size(); ++i) {
        const char16_t c = fragment[i].unicode();
        if (c == u'%') {
            const int high = i + 2 < fragment.size() ? hexValue(fragment[i + 1]) : -1;
            const int low = i + 2 < fragment.size() ? hexValue(fragment[i + 2]) : -1;
            // A "%" that lacks two hex digits inside the text is escaped itself, so "50%" becomes
            // "50%25".
            if (high < 0 || low < 0) {
                out += QStringLiteral("%25");
                continue;
            }
            const uchar value = uchar(high * 16 + low);
            // An escape of an unreserved byte is decoded, so "%41" becomes "A". Any other escape
            // is rewritten with upper-case digits, so "%2f" becomes "%2F".
            if (isUnreserved(value))
                out += QLatin1Char(char(value));
            else
                appendEscape(out, value);
            i += 2;
        } else if (c < 0x80 && allowedInFragment(c)) {
            out += QChar(c);
        } else {
            // A high surrogate is taken together with the next unit, so the pair is encoded as a
            // single four-byte UTF-8 sequence.
            const qsizetype length = (QChar::isHighSurrogate(c) && i + 1 < fragment.size()) ? 2 : 1;
            for (const uchar byte : fragment.mid(i, length).toUtf8())
                appendEscape(out, byte);
            i += length - 1;
        }
    }
    return out;
}

QString rebuildFragment(const OrderedParameters& parameters)
{
    QStringList pairs;
    for (const auto& [name, values] : parameters.entries())
        pairs << name + u'=' + (isSensitiveName(name) ? kMask : values.last());
    return normalizeFragment(pairs.join(u'&'));
}

// These are views into the caller's text. A query or fragment that is present but empty, as in
// "a?" or "a#", is an engaged optional holding an empty view, which is distinct from none.
struct UrlParts {
    QStringView prefix; // scheme, authority and path
    std::optional<QStringView> query;
    std::optional<QStringView> fragment;
};

bool isPlainUrlCharacter(char16_t c)
{
    // "%" is not in this set, so any escape in the path hands the URL to QUrl.
    return c < 0x80 && (isUnreserved(c) || QStringView(u"!$&'()*+,;=:@/").contains(QChar(c)));
}

bool isPlainHost(QStringView host)
{
    // Only lower-case letters, digits and "-" are accepted, in non-empty labels that neither start
    // nor end with "-". An upper-case host, a trailing dot or a bracketed address therefore makes
    // the URL not plain.
    if (host.isEmpty())
        return false;
    for (QStringView label : host.split(u'.')) {
        if (label.isEmpty() || label.startsWith(u'-') || label.endsWith(u'-'))
            return false;
        for (QChar c : label)
            if (!((c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'-'))
                return false;
    }
    return true;
}

bool isPlainPort(QStringView port)
{
    // "8080" passes; "080", "65536" and "123456" do not.
    if (port.isEmpty() || port.size() > 5 || (port.size() > 1 && port.startsWith(u'0')))
        return false;
    for (QChar c : port)
        if (c < u'0' || c > u'9')
            return false;
    return port.toInt() <= 65535;
}

// The parts of a URL that the URL parser would take exactly as written: lower-case scheme
// and host, no user information, and nothing but plain characters; none for any other URL.
std::optional<UrlParts> plainUrlParts(QStringView url)
{
    const qsizetype schemeEnd = url.indexOf(u"://");
    if (schemeEnd <= 0)
        return std::nullopt;
    for (QChar c : url.left(schemeEnd))
        if (c < u'a' || c > u'z')
            return std::nullopt;
    const qsizetype authorityStart = schemeEnd + 3;
    qsizetype authorityEnd = authorityStart;
    while (authorityEnd < url.size() && url[authorityEnd] != u'/' && url[authorityEnd] != u'?' &&
           url[authorityEnd] != u'#')
        ++authorityEnd;
    const QStringView authority = url.mid(authorityStart, authorityEnd - authorityStart);
    const qsizetype colon = authority.indexOf(u':');
    // Because isPlainHost rejects "@", any user information also makes the URL not plain.
    if (!isPlainHost(colon < 0 ? authority : authority.left(colon)) ||
        (colon >= 0 && !isPlainPort(authority.mid(colon + 1))))
        return std::nullopt;

    UrlParts parts;
    const qsizetype hash = url.indexOf(u'#', authorityEnd);
    const qsizetype question = url.left(hash < 0 ? url.size() : hash).indexOf(u'?', authorityEnd);
    const qsizetype prefixEnd = question >= 0 ? question : hash >= 0 ? hash : url.size();
    parts.prefix = url.left(prefixEnd);
    if (question >= 0)
        parts.query = url.mid(question + 1, (hash >= 0 ? hash : url.size()) - question - 1);
    if (hash >= 0)
        parts.fragment = url.mid(hash + 1);
    for (QChar c : url.mid(authorityEnd, prefixEnd - authorityEnd))
        if (!isPlainUrlCharacter(c.unicode()))
            return std::nullopt;
    // Escapes are decoded before a query is rebuilt; a fragment may be kept as the parser
    // normalised it, so one with escapes is left to the parser.
    if (parts.query) {
        for (qsizetype i = 0; i < parts.query->size(); ++i) {
            const char16_t c = (*parts.query)[i].unicode();
            const bool escape = c == u'%' && i + 2 < parts.query->size() &&
                                hexValue((*parts.query)[i + 1]) >= 0 &&
                                hexValue((*parts.query)[i + 2]) >= 0;
            // A query may hold valid escapes and extra "?" characters. A stray "%", a space or any
            // non-ASCII unit still hands the URL to QUrl.
            if (!escape && c != u'?' && !isPlainUrlCharacter(c))
                return std::nullopt;
        }
    }
    // The fragment may hold no "%" at all, whether or not it forms a valid escape.
    if (parts.fragment)
        for (QChar c : *parts.fragment)
            if (c != u'?' && !isPlainUrlCharacter(c.unicode()))
                return std::nullopt;
    return parts;
}

// The URL parser's reading of the URL, for every URL that is not plain.
std::optional<QString> parsedUrlParts(const QString& text, QString& query, QString& fragment,
                                      bool& hasQuery, bool& hasFragment)
{
    // An invalid URL yields none and leaves the out-parameters untouched. FullyEncoded keeps the
    // query and fragment percent-encoded, so the split functions decode them exactly as they do a
    // plain URL's. The prefix is printed by QUrl and may differ from the input.
    const QUrl url(text, QUrl::TolerantMode);
    if (!url.isValid())
        return std::nullopt;
    hasQuery = url.hasQuery();
    hasFragment = url.hasFragment();
    query = url.query(QUrl::FullyEncoded);
    fragment = url.fragment(QUrl::FullyEncoded);
    return url.toString(QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::FullyEncoded);
}

} // namespace

QString redactUrlParameters(QStringView text)
{
    // Without "?" or "#" there is neither a query nor a fragment to look at.
    if (!text.contains(u'?') && !text.contains(u'#'))
        return text.toString();
    QString prefix;
    QString query;
    QString fragment;
    bool hasQuery = false;
    bool hasFragment = false;
    if (const auto parts = plainUrlParts(text)) {
        prefix = parts->prefix.toString();
        hasQuery = parts->query.has_value();
        hasFragment = parts->fragment.has_value();
        query = parts->query.value_or(QStringView()).toString();
        fragment = parts->fragment.value_or(QStringView()).toString();
    } else if (auto parsed =
                   parsedUrlParts(text.toString(), query, fragment, hasQuery, hasFragment)) {
        prefix = std::move(*parsed);
    } else {
        return text.toString();
    }
    // When QUrl finds neither a query nor a fragment, the input text is returned as it was, not
    // QUrl's rewritten prefix.
    if (!hasQuery && !hasFragment)
        return text.toString();
    QString result = prefix;
    if (hasQuery) {
        const auto parameters = splitQuery(query);
        // A query that yields no pairs, such as "" or "&&", is kept as written.
        result += u'?' + (parameters.isEmpty() ? query : rebuildQuery(parameters));
    }
    if (hasFragment) {
        const auto parameters = splitFragment(fragment);
        // A fragment with no usable pair, such as "" or "=x", is kept as written.
        result += u'#' + (parameters.isEmpty() ? fragment : rebuildFragment(parameters));
    }
    return result;
}

} // namespace velmo
