#include "core/utils/log_redactor.h"

#include "core/utils/url_parameter_redaction.h"

#include <QRegularExpression>

#include <cstring>
#include <functional>
#include <initializer_list>
#include <string_view>
#include <vector>

namespace velmo {

namespace {

// The patterns are written in ECMAScript syntax. For them PCRE differs only in \s, which
// in ECMAScript also covers the Unicode spaces and line terminators.
const QString& ecmaScriptWhiteSpace()
{
    static const QString set = QStringLiteral(
        R"(\t-\r \x{a0}\x{1680}\x{2000}-\x{200a}\x{2028}\x{2029}\x{202f}\x{205f}\x{3000}\x{feff})");
    return set;
}

QString toPcre(QStringView pattern)
{
    QString result;
    bool inClass = false;
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        const QChar c = pattern[i];
        if (c == u'\\' && i + 1 < pattern.size()) {
            const QChar next = pattern[i + 1];
            if (next == u's')
                result += inClass ? ecmaScriptWhiteSpace() : u'[' + ecmaScriptWhiteSpace() + u']';
            else
                result.append(c).append(next);
            ++i;
            continue;
        }
        if (c == u'[')
            inClass = true;
        else if (c == u']')
            inClass = false;
        result += c;
    }
    return result;
}

// What a text holds, found in one pass, so that rules that cannot match are skipped.
struct TextFeatures {
    std::string lowered;  // ASCII lower-cased; every other character becomes 0x80
    bool colon = false;
    bool twoColons = false;
    bool equals = false;
    bool quote = false;
    bool at = false;
    bool digit = false;
    bool dot = false;
    bool comma = false;
    bool durationsHidden = false;  // set once the first rule has hidden a duration

    bool has(std::string_view needle) const
    {
        return memmem(lowered.data(), lowered.size(), needle.data(), needle.size()) != nullptr;
    }
    bool hasAny(std::initializer_list<std::string_view> needles) const
    {
        for (auto needle : needles)
            if (has(needle))
                return true;
        return false;
    }
    bool hasChar(char c) const { return std::memchr(lowered.data(), c, lowered.size()) != nullptr; }
    bool separator() const { return colon || equals; }
};

TextFeatures scan(QStringView text)
{
    TextFeatures features;
    features.lowered.resize(text.size());
    char* out = features.lowered.data();
    const char16_t* in = text.utf16();
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = in[i];
        out[i] = c >= 0x80 ? char(0x80) : (c >= u'A' && c <= u'Z') ? char(c + 32) : char(c);
    }
    features.colon = features.hasChar(':');
    if (features.colon) {
        const char* first =
            static_cast<const char*>(std::memchr(out, ':', features.lowered.size()));
        features.twoColons =
            std::memchr(first + 1, ':', features.lowered.size() - (first + 1 - out)) != nullptr;
    }
    features.equals = features.hasChar('=');
    features.quote = features.hasChar('"');
    features.at = features.hasChar('@');
    features.dot = features.hasChar('.');
    features.comma = features.hasChar(',');
    for (char d = '0'; d <= '9' && !features.digit; ++d)
        features.digit = features.hasChar(d);
    return features;
}

// A replacement text: fixed texts and capture groups in order.
struct Piece {
    int group = -1;
    QString text;
};
Piece group(int number)
{
    return {number, {}};
}
Piece text(const char* fixed)
{
    return {-1, QString::fromUtf8(fixed)};
}

using Rewrite = std::function<void(const QRegularExpressionMatch&, QString&)>;

Rewrite pieces(std::vector<Piece> parts)
{
    return [parts = std::move(parts)](const QRegularExpressionMatch& match, QString& out) {
        for (const auto& part : parts) {
            if (part.group < 0)
                out += part.text;
            else
                out += match.capturedView(part.group);
        }
    };
}

struct Rule {
    QRegularExpression regex;
    Rewrite rewrite;
    std::function<bool(const TextFeatures&)> mayMatch;
};

Rule rule(const QString& pattern, bool caseInsensitive, Rewrite rewrite,
          std::function<bool(const TextFeatures&)> mayMatch)
{
    auto options = caseInsensitive ? QRegularExpression::CaseInsensitiveOption
                                   : QRegularExpression::NoPatternOption;
    Rule result{QRegularExpression(toPcre(pattern), options), std::move(rewrite),
                std::move(mayMatch)};
    result.regex.optimize();
    Q_ASSERT(result.regex.isValid());
    return result;
}

constexpr bool kCaseInsensitive = true;
constexpr bool kCaseSensitive = false;

// Key names that name a secret: the listed words and every compound name ending in token,
// password, secret or key (access_token, client_secret, apiKey, ...).
const QString kSecretKey = QStringLiteral(R"(([\w-]*(?:password|token|secret|key)|pwd|pass))");
const QString kPlaceKey =
    QStringLiteral(R"((city|country|region|regionName|state|province|zip|timezone))");
const QString kCountryCodeKey = QStringLiteral(
    R"((countryCode|country_code|countryCodeIso2|country_code_iso2|country_code2|countryIso|)"
    R"(country_iso|countryISO|countryAlpha2|country_alpha2|cc))");
const QString kKeyValue = QStringLiteral(R"(\b\s*[:=]\s*(?!\[REDACTED)([^,\r\n]+))");
const QString kJsonValue = QStringLiteral(R"("\s*:\s*"[^"]+")");

bool mayHoldSecretKey(const TextFeatures& f)
{
    return f.hasAny({"token", "pass", "secret", "key", "pwd"});
}
bool mayHoldPlaceKey(const TextFeatures& f)
{
    return f.hasAny({"city", "country", "region", "state", "province", "zip", "timezone"});
}
bool mayHoldCountryCodeKey(const TextFeatures& f)
{
    return f.hasAny({"country", "cc"});
}

const std::vector<Rule>& rules()
{
    static const std::vector<Rule> table = [] {
        std::vector<Rule> list;
        // Durations are hidden from the rules below and restored by the last pattern rule.
        list.push_back(
            rule(QStringLiteral(R"(\b(duration|uptime|elapsed)\b\s*([:=])\s*(\d{1,2}:\d{2}(?::\d{2})?))"),
                 kCaseInsensitive,
                 pieces({group(1), group(2), text(" __KEEP_TIME__"), group(3), text("__END__")}),
                 [](const TextFeatures& f) {
                     return f.separator() && f.hasAny({"duration", "uptime", "elapsed"});
                 }));
        list.push_back(rule(QStringLiteral(R"(Authorization\s*:\s*Bearer\s+[^\s]+)"),
                            kCaseInsensitive,
                            pieces({text("Authorization: Bearer [REDACTED_TOKEN]")}),
                            [](const TextFeatures& f) {
                                return f.colon && f.has("authorization") && f.has("bearer");
                            }));
        // A bearer token outside an Authorization header. The token must look like one (a
        // digit or 20 characters) so that prose such as "missing bearer token" stays.
        list.push_back(
            rule(QStringLiteral(R"(\b(Bearer\s+)(?=[\w\-.~+/|]*\d|[\w\-.~+/|]{20})[\w\-.~+/|]+=*)"),
                 kCaseInsensitive, pieces({group(1), text("[REDACTED_TOKEN]")}),
                 [](const TextFeatures& f) { return f.has("bearer"); }));
        list.push_back(rule(QStringLiteral(R"(\b)") + kSecretKey + QStringLiteral(R"(\b\s*([:=])\s*([^\s,;]+))"),
                            kCaseInsensitive, pieces({group(1), group(2), text(" [REDACTED]")}),
                            [](const TextFeatures& f) {
                                return f.separator() && mayHoldSecretKey(f);
                            }));
        list.push_back(rule(u'"' + kSecretKey + kJsonValue, kCaseInsensitive,
                            pieces({text("\""), group(1), text("\": \"[REDACTED]\"")}),
                            [](const TextFeatures& f) {
                                return f.quote && f.colon && mayHoldSecretKey(f);
                            }));
        list.push_back(
            rule(QStringLiteral(R"(\b(lat(itude)?|lon(gitude)?|lng)\b\s*[:=]\s*-?\d{1,3}\.\d+)"),
                 kCaseInsensitive, pieces({group(1), text(": [REDACTED_COORD]")}),
                 [](const TextFeatures& f) {
                     return f.separator() && f.dot && f.hasAny({"lat", "lon", "lng"});
                 }));
        list.push_back(rule(QStringLiteral(R"(\b[A-Z0-9._%+-]+@[A-Z0-9.-]+\.[A-Z]{2,}\b)"),
                            kCaseInsensitive, pieces({text("[REDACTED_EMAIL]")}),
                            [](const TextFeatures& f) { return f.at && f.dot; }));
        list.push_back(rule(QStringLiteral(R"(\b(?:\d{1,3}\.){3}\d{1,3}\b)"), kCaseSensitive,
                            pieces({text("[REDACTED_IP]")}),
                            [](const TextFeatures& f) { return f.digit && f.dot; }));
        list.push_back(rule(
            QStringLiteral(
                R"(\b(?:(?:[0-9a-f]{1,4}:){3,7}[0-9a-f]{1,4}|[0-9a-f]{0,4}::[0-9a-f:]{0,})\b)"),
            kCaseInsensitive, pieces({text("[REDACTED_IPv6]")}),
            [](const TextFeatures& f) { return f.twoColons; }));
        list.push_back(rule(QStringLiteral(R"(([a-z][a-z0-9+\-.]*://)([^@\s]+)@)"),
                            kCaseInsensitive, pieces({group(1), text("[REDACTED]@")}),
                            [](const TextFeatures& f) { return f.at && f.has("://"); }));
        list.push_back(rule(QStringLiteral(R"(\b-?\d{1,3}\.\d+\s*,\s*-?\d{1,3}\.\d+\b)"),
                            kCaseSensitive, pieces({text("[REDACTED_COORDS]")}),
                            [](const TextFeatures& f) { return f.comma && f.dot && f.digit; }));
        list.push_back(rule(QStringLiteral(R"(\bLocation\s*:\s*[^\r\n]+)"), kCaseInsensitive,
                            pieces({text("Location: [REDACTED_LOCATION]")}),
                            [](const TextFeatures& f) { return f.colon && f.has("location"); }));
        list.push_back(rule(QStringLiteral(R"(\b(location|loc))") + kKeyValue, kCaseInsensitive,
                            pieces({group(1), text(": [REDACTED_LOCATION]")}),
                            [](const TextFeatures& f) { return f.separator() && f.has("loc"); }));
        list.push_back(rule(QStringLiteral(R"(\b(Connected\s+to\s+)(?!\[REDACTED)([^\s,;]+))"),
                            kCaseInsensitive, pieces({group(1), text("[REDACTED_SERVER]")}),
                            [](const TextFeatures& f) { return f.has("connected"); }));
        list.push_back(rule(QStringLiteral(R"(\b(Connecting\s+to\s+)(?!\[REDACTED)([^\s,;]+))"),
                            kCaseInsensitive, pieces({group(1), text("[REDACTED_SERVER]")}),
                            [](const TextFeatures& f) { return f.has("connecting"); }));
        list.push_back(rule(QStringLiteral(R"(\b(server)\b\s*[:=]\s*(?!\[REDACTED)([^\s,;]+))"),
                            kCaseInsensitive, pieces({group(1), text(": [REDACTED_SERVER]")}),
                            [](const TextFeatures& f) { return f.separator() && f.has("server"); }));
        list.push_back(rule(QStringLiteral(R"(\b)") + kPlaceKey + kKeyValue, kCaseInsensitive,
                            pieces({group(1), text(": [REDACTED_LOCATION]")}),
                            [](const TextFeatures& f) {
                                return f.separator() && mayHoldPlaceKey(f);
                            }));
        list.push_back(rule(u'"' + kPlaceKey + kJsonValue, kCaseInsensitive,
                            pieces({text("\""), group(1), text("\": \"[REDACTED_LOCATION]\"")}),
                            [](const TextFeatures& f) {
                                return f.quote && f.colon && mayHoldPlaceKey(f);
                            }));
        list.push_back(rule(QStringLiteral(R"(\b)") + kCountryCodeKey + kKeyValue, kCaseInsensitive,
                            pieces({group(1), text(": [REDACTED_COUNTRY_CODE]")}),
                            [](const TextFeatures& f) {
                                return f.separator() && mayHoldCountryCodeKey(f);
                            }));
        list.push_back(rule(u'"' + kCountryCodeKey + kJsonValue, kCaseInsensitive,
                            pieces({text("\""), group(1), text("\": \"[REDACTED_COUNTRY_CODE]\"")}),
                            [](const TextFeatures& f) {
                                return f.quote && f.colon && mayHoldCountryCodeKey(f);
                            }));
        list.push_back(rule(
            QStringLiteral(
                R"(\b(duration|uptime|elapsed)\b\s*([:=])\s*__KEEP_TIME__([0-9:]+)__END__)"),
            kCaseInsensitive, pieces({group(1), group(2), text(" "), group(3)}),
            [](const TextFeatures& f) { return f.durationsHidden || f.has("__keep_time__"); }));
        list.push_back(rule(QStringLiteral(R"url((?:https?|velmovpn|velmo)://[^\s\)"]+)url"),
                            kCaseInsensitive,
                            [](const QRegularExpressionMatch& match, QString& out) {
                                out += redactUrlParameters(match.capturedView(0));
                            },
                            [](const TextFeatures& f) { return f.has("://"); }));
        return list;
    }();
    return table;
}

// Replaces every match left to right; the text is copied only when something matched.
bool applyRule(const Rule& rule, QString& text)
{
    auto matches = rule.regex.globalMatch(text);
    if (!matches.hasNext())
        return false;
    QString result;
    result.reserve(text.size() + 64);
    qsizetype copied = 0;
    while (matches.hasNext()) {
        const auto match = matches.next();
        result += QStringView(text).mid(copied, match.capturedStart() - copied);
        rule.rewrite(match, result);
        copied = match.capturedEnd();
    }
    result += QStringView(text).mid(copied);
    text = std::move(result);
    return true;
}

// The pattern engine refuses text that is not valid UTF-16, which would skip every rule.
QString withValidSurrogates(const QString& text)
{
    qsizetype i = 0;
    const qsizetype size = text.size();
    const QChar* data = text.constData();
    for (; i < size; ++i) {
        if (!data[i].isSurrogate())
            continue;
        if (data[i].isHighSurrogate() && i + 1 < size && data[i + 1].isLowSurrogate()) {
            ++i;
            continue;
        }
        break;
    }
    if (i == size)
        return text;
    QString repaired = text;
    for (; i < size; ++i) {
        if (!repaired[i].isSurrogate())
            continue;
        if (repaired[i].isHighSurrogate() && i + 1 < size && repaired[i + 1].isLowSurrogate()) {
            ++i;
            continue;
        }
        repaired[i] = QChar::ReplacementCharacter;
    }
    return repaired;
}

}  // namespace

QString LogRedactor::sanitize(const QString& input)
{
    if (input.isEmpty())
        return input;
    QString text = withValidSurrogates(input);
    TextFeatures features = scan(text);
    const auto& list = rules();
    for (const Rule& current : list) {
        if (!current.mayMatch(features))
            continue;
        const bool changed = applyRule(current, text);
        if (&current == &list.front())
            features.durationsHidden = changed;
    }
    return text;
}

}  // namespace velmo
