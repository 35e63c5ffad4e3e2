/*
 * Redacts secrets, addresses, places and similar details in a log line by running a fixed, ordered
 * list of regex rules. One pass over the text first records which keywords, punctuation and shapes
 * occur, and any rule those features show cannot match is skipped. Rules keyed on secret words try
 * matching only at positions the scan recorded, as long as no earlier rule has changed the text.
 * The first rule wraps durations in markers and a later rule unwraps them. Broken surrogates are
 * repaired before any rule runs.
 */
#include "core/utils/log_redactor.h"

#include "core/utils/code_unit_pattern.h"
#include "core/utils/url_parameter_redaction.h"

#include <algorithm>
#include <array>
#include <bitset>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string_view>
#include <vector>

namespace velmo {

namespace {

// The patterns are written in ECMAScript syntax and matched code unit by code unit, as
// ECMAScript does outside Unicode mode. For them PCRE then differs only in \s, which in
// ECMAScript also covers the Unicode spaces and line terminators.
const QString& ecmaScriptWhiteSpace()
{
    // Written as the inside of a character class without brackets: tab through carriage return,
    // space, and the Unicode spaces and separators ECMAScript counts as white space.
    static const QString set = QStringLiteral(
        R"(\t-\r \x{a0}\x{1680}\x{2000}-\x{200a}\x{2028}\x{2029}\x{202f}\x{205f}\x{3000}\x{feff})");
    return set;
}

// Copies the pattern and rewrites each \s. Inside a class the set is spliced in bare, outside one
// it is wrapped in brackets, so "[\s,]" keeps a single class. Any other escape is copied as its
// two characters, so an escaped "[" or "]" does not change the class state.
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

// The same set as ecmaScriptWhiteSpace, tested directly by the hand-written scan.
bool isEcmaScriptWhiteSpace(char16_t c)
{
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000 || c == 0xFEFF;
}

bool isDigit(char16_t c)
{
    return c >= u'0' && c <= u'9';
}

bool isHexDigit(char16_t c)
{
    return isDigit(c) || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

// Only ASCII letters, digits and underscore.
bool isWordCharacter(char16_t c)
{
    return isDigit(c) || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'_';
}

// The words the rules key on. Each is noted when it occurs anywhere (ASCII letters in any
// case), and as a key when the rest of its word, a closing quote and white space are
// followed by ":" or "=".
enum Keyword : unsigned {
    kwDuration,
    kwUptime,
    kwElapsed,
    kwAuthorization,
    kwBearer,
    kwToken,
    kwPass,
    kwPwd,
    kwSecret,
    kwKey,
    kwLat,
    kwLon,
    kwLng,
    kwLoc,
    kwLocation,
    kwConnected,
    kwConnecting,
    kwServer,
    kwCity,
    kwCountry,
    kwRegion,
    kwState,
    kwProvince,
    kwZip,
    kwTimezone,
    kwCc,
    kwKeepTime,
    // This is not a keyword: it is their number, which sizes keywordText and the feature bitsets.
    kwCount
};

// Indexed by Keyword, so the entries must keep the enum's order. All are lower case because
// keywordAt compares against lower-cased text. The last one lets the scan notice a duration marker
// that is already in the input.
constexpr std::string_view keywordText[kwCount] = {
    "duration", "uptime",    "elapsed",    "authorization", "bearer", "token",        "pass",
    "pwd",      "secret",    "key",        "lat",           "lon",    "lng",          "loc",
    "location", "connected", "connecting", "server",        "city",   "country",      "region",
    "state",    "province",  "zip",        "timezone",      "cc",     "__keep_time__"};

// The keywords by their first two characters (ASCII, lower case), so that the scan looks
// closer only where a keyword may begin.
class KeywordIndex {
public:
    // Every keyword is ASCII and at least two characters long, so its first two characters index
    // both tables. A pair is packed as first * 128 + second: for "to" that is 116 * 128 + 111.
    KeywordIndex()
    {
        for (unsigned k = 0; k < kwCount; ++k) {
            const uchar first = uchar(keywordText[k][0]);
            const uchar second = uchar(keywordText[k][1]);
            m_pairs[first * 128 + second] = true;
            m_byFirst[first].push_back(Keyword(k));
        }
    }
    bool mayStartAt(char16_t first, char16_t second) const
    {
        // Units of 0x80 and above would index past the tables, so they are refused before the
        // lookup.
        return first < 0x80 && second < 0x80 && m_pairs[first * 128 + second];
    }
    // Only called after mayStartAt has accepted the pair, so first is below 0x80.
    const std::vector<Keyword>& startingWith(char16_t first) const { return m_byFirst[first]; }

private:
    std::bitset<128 * 128> m_pairs;
    std::array<std::vector<Keyword>, 128> m_byFirst;
};

// What a text holds, found in one pass, so that rules that cannot match are skipped.
struct TextFeatures {
    // Set wherever the word occurs, even inside a longer word: "keyboard" sets the bit for key.
    std::bitset<kwCount> present;
    // Set when an occurrence is followed by a separator, so "keyboard=1" marks key as keyed too.
    std::bitset<kwCount> keyed;
    bool colon = false;
    bool quote = false;
    bool at = false;
    bool dot = false;
    bool comma = false;
    bool schemeSeparator = false; // "://"
    bool ipv6Shape = false;       // "::" or three hex:hex colons
    int digitDotDigit = 0;
    bool surrogates = false;
    std::vector<qsizetype> secretKeys; // where a secret key word used as a key begins
    // The restore rule reads this rather than the keyword bit, because the scan saw the text
    // before the markers were added.
    bool durationsHidden = false;      // set once the first rule has hidden a duration

    bool has(Keyword k) const { return present[k]; }
    bool key(Keyword k) const { return keyed[k]; }
    bool keyAny(std::initializer_list<Keyword> keywords) const
    {
        for (auto k : keywords)
            if (keyed[k])
                return true;
        return false;
    }
};

char16_t lowerAscii(char16_t c)
{
    // Folds only A to Z, so a non-ASCII letter never matches a keyword.
    return (c >= u'A' && c <= u'Z') ? char16_t(c | 0x20) : c;
}

// Compares without regard to ASCII case at `at`, and gives false when the word would run past the
// end.
bool keywordAt(const char16_t* text, qsizetype size, qsizetype at, std::string_view word)
{
    if (at + qsizetype(word.size()) > size)
        return false;
    for (std::size_t j = 0; j < word.size(); ++j)
        if (lowerAscii(text[at + qsizetype(j)]) != char16_t(word[j]))
            return false;
    return true;
}

// The rest of the word, a closing quote and white space, then ":" or "=".
bool followedBySeparator(const char16_t* text, qsizetype size, qsizetype at)
{
    // Because the rest of the word and one quote are skipped, both "apiKeyValue =" and "\"token\"
    // : " count as keyed.
    while (at < size && isWordCharacter(text[at]))
        ++at;
    if (at < size && text[at] == u'"')
        ++at;
    while (at < size && isEcmaScriptWhiteSpace(text[at]))
        ++at;
    return at < size && (text[at] == u':' || text[at] == u'=');
}

// Walks the text once. A unit of 0x80 or above only notes surrogates, and punctuation sets its
// flags. For any other unit, the keyword index narrows the candidates before any text comparison.
TextFeatures scan(QStringView view)
{
    static const KeywordIndex keywordIndex;
    TextFeatures f;
    const char16_t* text = view.utf16();
    const qsizetype size = view.size();
    int hexColons = 0;
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t c = text[i];
        if (c >= 0x80) {
            // Masking with 0xF800 catches the whole range 0xD800 to 0xDFFF, high and low halves
            // alike.
            if ((c & 0xF800) == 0xD800)
                f.surrogates = true;
            continue;
        }
        switch (c) {
        case u':':
            f.colon = true;
            if (i + 2 < size && text[i + 1] == u'/' && text[i + 2] == u'/')
                f.schemeSeparator = true;
            if (i + 1 < size && text[i + 1] == u':')
                f.ipv6Shape = true;
            // hexColons counts across the whole line and is never reset. The flag only lets the
            // IPv6 rule try; its pattern decides whether anything matches.
            if (i > 0 && i + 1 < size && isHexDigit(text[i - 1]) && isHexDigit(text[i + 1]) &&
                ++hexColons >= 3)
                f.ipv6Shape = true;
            continue;
        case u'.':
            f.dot = true;
            if (i > 0 && i + 1 < size && isDigit(text[i - 1]) && isDigit(text[i + 1]))
                ++f.digitDotDigit;
            continue;
        case u'"':
            f.quote = true;
            continue;
        case u'@':
            f.at = true;
            continue;
        case u',':
            f.comma = true;
            continue;
        default:
            break;
        }
        const char16_t first = lowerAscii(c);
        if (i + 1 >= size || !keywordIndex.mayStartAt(first, lowerAscii(text[i + 1])))
            continue;
        for (Keyword k : keywordIndex.startingWith(first)) {
            const auto& word = keywordText[k];
            if (!keywordAt(text, size, i, word))
                continue;
            f.present[k] = true;
            const bool secret =
                k == kwToken || k == kwPass || k == kwSecret || k == kwKey || k == kwPwd;
            // Secret words are checked at every occurrence because each keyed occurrence becomes a
            // start position for the secret rules: "token=a token=b" records both. Other words
            // need only their first keyed occurrence.
            if ((secret || !f.keyed[k]) &&
                followedBySeparator(text, size, i + qsizetype(word.size()))) {
                f.keyed[k] = true;
                if (secret)
                    f.secretKeys.push_back(i);
            }
        }
    }
    return f;
}

// A replacement text: fixed texts and capture groups in order.
struct Piece {
    // -1 marks a fixed text; otherwise this is the number of the capture group to copy.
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

using Rewrite = std::function<void(const CodeUnitPattern::Match&, QString&)>;

// The returned rewrite appends the pieces in order to the output, fixed text as given and groups
// as captured.
Rewrite pieces(std::vector<Piece> parts)
{
    return [parts = std::move(parts)](const CodeUnitPattern::Match& match, QString& out) {
        for (const auto& part : parts) {
            if (part.group < 0)
                out += part.text;
            else
                out += match.captured(part.group);
        }
    };
}

// Where a match can begin, from the positions the scan found; used while the text is still
// the scanned one.
using Starts = std::function<std::vector<qsizetype>(QStringView, const TextFeatures&)>;

struct Rule {
    CodeUnitPattern pattern;
    Rewrite rewrite;
    std::function<bool(const TextFeatures&)> mayMatch;
    Starts starts;
    // Set only together with starts. This is the same pattern compiled to match at one given
    // position, and it is used only while the text is the scanned one.
    std::optional<CodeUnitPattern> anchored; // the pattern matched only at a given start
};

Rule rule(const QString& pattern, bool caseInsensitive, Rewrite rewrite,
          std::function<bool(const TextFeatures&)> mayMatch, Starts starts = {})
{
    const QString pcre = toPcre(pattern);
    std::optional<CodeUnitPattern> anchored;
    // anchored is built exactly when starts is given, so applyRule may dereference it whenever
    // starts is set.
    if (starts)
        anchored.emplace(pcre, caseInsensitive, true);
    return {CodeUnitPattern(pcre, caseInsensitive), std::move(rewrite), std::move(mayMatch),
            std::move(starts), std::move(anchored)};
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
// The value runs to the next comma or line end. The lookahead skips a value an earlier rule has
// already replaced, so it is not redacted twice.
const QString kKeyValue = QStringLiteral(R"(\b\s*[:=]\s*(?!\[REDACTED)([^,\r\n]+))");
// Closes the quoted key, then takes a colon and a non-empty quoted value. The key's opening quote
// is added by each rule that uses this.
const QString kJsonValue = QStringLiteral(R"("\s*:\s*"[^"]+")");

// The start of the run of word characters and hyphens that ends at `at`.
qsizetype runStart(QStringView text, qsizetype at)
{
    // Hyphens count as part of the run because secret keys may hold them. In "client_secret",
    // starting from where "secret" begins, this returns the position of the "c".
    while (at > 0 && (isWordCharacter(text[at - 1].unicode()) || text[at - 1] == u'-'))
        --at;
    return at;
}

std::vector<qsizetype> sortedUnique(std::vector<qsizetype> positions)
{
    std::sort(positions.begin(), positions.end());
    positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
    return positions;
}

// A secret key in key=value form begins at a word boundary of the run that holds the word.
std::vector<qsizetype> secretKeyStarts(QStringView text, const TextFeatures& f)
{
    // Every word start inside the run is tried, because the pattern may begin right after a
    // hyphen. For "x-api-key=1" the starts are 0, 2 and 6.
    std::vector<qsizetype> starts;
    for (const qsizetype word : f.secretKeys)
        for (qsizetype at = runStart(text, word); at <= word; ++at)
            if (isWordCharacter(text[at].unicode()) &&
                (at == 0 || !isWordCharacter(text[at - 1].unicode())))
                starts.push_back(at);
    // Sorting lets applyRule skip starts that lie inside an earlier replacement. Duplicates arise
    // when two secret words share one run, as in "secret_key".
    return sortedUnique(std::move(starts));
}

// A secret key in JSON form begins at the quote before that run.
std::vector<qsizetype> jsonSecretKeyStarts(QStringView text, const TextFeatures& f)
{
    std::vector<qsizetype> starts;
    for (const qsizetype word : f.secretKeys) {
        const qsizetype at = runStart(text, word);
        // Only a run that follows a quote gives a JSON start: "\"api_key\": \"x\"" starts at that
        // quote.
        if (at > 0 && text[at - 1] == u'"')
            starts.push_back(at - 1);
    }
    return sortedUnique(std::move(starts));
}

bool mayHoldSecretKey(const TextFeatures& f)
{
    return f.keyAny({kwToken, kwPass, kwSecret, kwKey, kwPwd});
}
bool mayHoldPlaceKey(const TextFeatures& f)
{
    return f.keyAny({kwCity, kwCountry, kwRegion, kwState, kwProvince, kwZip, kwTimezone});
}
bool mayHoldCountryCodeKey(const TextFeatures& f)
{
    return f.keyAny({kwCountry, kwCc});
}

// Order matters. Durations are wrapped first, secrets next, then addresses, coordinates, servers
// and places. The markers are removed next to last, and URL parameters are redacted last, on
// whatever URLs remain.
const std::vector<Rule>& rules()
{
    static const std::vector<Rule> table = [] {
        // For example, "uptime=12:30" becomes "uptime= __KEEP_TIME__12:30__END__" here, and the
        // restore rule later turns it into "uptime= 12:30".
        std::vector<Rule> list;
        // Durations are hidden from the rules below and restored by the last pattern rule.
        list.push_back(
            rule(QStringLiteral(
                     R"(\b(duration|uptime|elapsed)\b\s*([:=])\s*(\d{1,2}:\d{2}(?::\d{2})?))"),
                 kCaseInsensitive,
                 pieces({group(1), group(2), text(" __KEEP_TIME__"), group(3), text("__END__")}),
                 [](const TextFeatures& f) {
                     return f.keyAny({kwDuration, kwUptime, kwElapsed});
                 }));
        // The whole header is replaced with fixed text, so "authorization:bearer abc" becomes
        // "Authorization: Bearer [REDACTED_TOKEN]".
        list.push_back(
            rule(QStringLiteral(R"(Authorization\s*:\s*Bearer\s+[^\s]+)"), kCaseInsensitive,
                 pieces({text("Authorization: Bearer [REDACTED_TOKEN]")}),
                 [](const TextFeatures& f) { return f.key(kwAuthorization) && f.has(kwBearer); }));
        // A bearer token outside an Authorization header. The token must look like one (a
        // digit or 20 characters) so that prose such as "missing bearer token" stays.
        list.push_back(
            rule(QStringLiteral(R"(\b(Bearer\s+)(?=[\w\-.~+/|]*\d|[\w\-.~+/|]{20})[\w\-.~+/|]+=*)"),
                 kCaseInsensitive, pieces({group(1), text("[REDACTED_TOKEN]")}),
                 [](const TextFeatures& f) { return f.has(kwBearer); }));
        // The value runs to white space, a comma or a semicolon: "api_key=abc;x=1" gives "api_key=
        // [REDACTED];x=1".
        list.push_back(rule(QStringLiteral(R"(\b)") + kSecretKey +
                                QStringLiteral(R"(\b\s*([:=])\s*([^\s,;]+))"),
                            kCaseInsensitive, pieces({group(1), group(2), text(" [REDACTED]")}),
                            mayHoldSecretKey, secretKeyStarts));
        // The rewrite always writes ": " between key and value, so "\"token\":\"abc\"" gives
        // "\"token\": \"[REDACTED]\"".
        list.push_back(rule(
            u'"' + kSecretKey + kJsonValue, kCaseInsensitive,
            pieces({text("\""), group(1), text("\": \"[REDACTED]\"")}),
            [](const TextFeatures& f) { return f.quote && mayHoldSecretKey(f); },
            jsonSecretKeyStarts));
        // Only the key survives: "lat=51.5074" gives "lat: [REDACTED_COORD]".
        list.push_back(
            rule(QStringLiteral(R"(\b(lat(itude)?|lon(gitude)?|lng)\b\s*[:=]\s*-?\d{1,3}\.\d+)"),
                 kCaseInsensitive, pieces({group(1), text(": [REDACTED_COORD]")}),
                 [](const TextFeatures& f) {
                     return f.digitDotDigit > 0 && f.keyAny({kwLat, kwLon, kwLng});
                 }));
        // The upper-case classes also cover lower case because the rule is case-insensitive.
        list.push_back(rule(QStringLiteral(R"(\b[A-Z0-9._%+-]+@[A-Z0-9.-]+\.[A-Z]{2,}\b)"),
                            kCaseInsensitive, pieces({text("[REDACTED_EMAIL]")}),
                            [](const TextFeatures& f) { return f.at && f.dot; }));
        list.push_back(rule(QStringLiteral(R"(\b(?:\d{1,3}\.){3}\d{1,3}\b)"), kCaseSensitive,
                            pieces({text("[REDACTED_IP]")}),
                            [](const TextFeatures& f) { return f.digitDotDigit >= 3; }));
        list.push_back(rule(
            QStringLiteral(
                R"(\b(?:(?:[0-9a-f]{1,4}:){3,7}[0-9a-f]{1,4}|[0-9a-f]{0,4}::[0-9a-f:]{0,})\b)"),
            kCaseInsensitive, pieces({text("[REDACTED_IPv6]")}),
            [](const TextFeatures& f) { return f.ipv6Shape; }));
        list.push_back(rule(QStringLiteral(R"(([a-z][a-z0-9+\-.]*://)([^@\s]+)@)"),
                            kCaseInsensitive, pieces({group(1), text("[REDACTED]@")}),
                            [](const TextFeatures& f) { return f.at && f.schemeSeparator; }));
        // A decimal pair separated by a comma: "51.5, -0.12" gives "[REDACTED_COORDS]".
        list.push_back(rule(QStringLiteral(R"(\b-?\d{1,3}\.\d+\s*,\s*-?\d{1,3}\.\d+\b)"),
                            kCaseSensitive, pieces({text("[REDACTED_COORDS]")}),
                            [](const TextFeatures& f) { return f.comma && f.digitDotDigit >= 2; }));
        list.push_back(rule(QStringLiteral(R"(\bLocation\s*:\s*[^\r\n]+)"), kCaseInsensitive,
                            pieces({text("Location: [REDACTED_LOCATION]")}),
                            [](const TextFeatures& f) { return f.key(kwLocation); }));
        // The filter asks only for loc because a keyed "location" always contains a keyed "loc".
        list.push_back(rule(QStringLiteral(R"(\b(location|loc))") + kKeyValue, kCaseInsensitive,
                            pieces({group(1), text(": [REDACTED_LOCATION]")}),
                            [](const TextFeatures& f) { return f.key(kwLoc); }));
        // The lookahead keeps a server the IP rule has already replaced, so "Connected to
        // [REDACTED_IP]" stays as it is.
        list.push_back(rule(QStringLiteral(R"(\b(Connected\s+to\s+)(?!\[REDACTED)([^\s,;]+))"),
                            kCaseInsensitive, pieces({group(1), text("[REDACTED_SERVER]")}),
                            [](const TextFeatures& f) { return f.has(kwConnected); }));
        list.push_back(rule(QStringLiteral(R"(\b(Connecting\s+to\s+)(?!\[REDACTED)([^\s,;]+))"),
                            kCaseInsensitive, pieces({group(1), text("[REDACTED_SERVER]")}),
                            [](const TextFeatures& f) { return f.has(kwConnecting); }));
        list.push_back(rule(QStringLiteral(R"(\b(server)\b\s*[:=]\s*(?!\[REDACTED)([^\s,;]+))"),
                            kCaseInsensitive, pieces({group(1), text(": [REDACTED_SERVER]")}),
                            [](const TextFeatures& f) { return f.key(kwServer); }));
        // The \b after the key keeps "countryCode: US" away from this rule and leaves it to the
        // country-code rule below.
        list.push_back(rule(QStringLiteral(R"(\b)") + kPlaceKey + kKeyValue, kCaseInsensitive,
                            pieces({group(1), text(": [REDACTED_LOCATION]")}), mayHoldPlaceKey));
        list.push_back(rule(u'"' + kPlaceKey + kJsonValue, kCaseInsensitive,
                            pieces({text("\""), group(1), text("\": \"[REDACTED_LOCATION]\"")}),
                            [](const TextFeatures& f) { return f.quote && mayHoldPlaceKey(f); }));
        list.push_back(rule(QStringLiteral(R"(\b)") + kCountryCodeKey + kKeyValue, kCaseInsensitive,
                            pieces({group(1), text(": [REDACTED_COUNTRY_CODE]")}),
                            mayHoldCountryCodeKey));
        list.push_back(
            rule(u'"' + kCountryCodeKey + kJsonValue, kCaseInsensitive,
                 pieces({text("\""), group(1), text("\": \"[REDACTED_COUNTRY_CODE]\"")}),
                 [](const TextFeatures& f) { return f.quote && mayHoldCountryCodeKey(f); }));
        // The filter uses durationsHidden because the features predate the markers.
        // has(kwKeepTime) covers markers that were already in the input.
        list.push_back(
            rule(QStringLiteral(
                     R"(\b(duration|uptime|elapsed)\b\s*([:=])\s*__KEEP_TIME__([0-9:]+)__END__)"),
                 kCaseInsensitive, pieces({group(1), group(2), text(" "), group(3)}),
                 [](const TextFeatures& f) { return f.durationsHidden || f.has(kwKeepTime); }));
        // A URL ends at white space, ")" or a double quote. The rewrite passes each whole URL to
        // redactUrlParameters and appends the result.
        list.push_back(rule(
            QStringLiteral(R"url((?:https?|velmovpn|velmo)://[^\s\)"]+)url"), kCaseInsensitive,
            [](const CodeUnitPattern::Match& match, QString& out) {
                out += redactUrlParameters(match.captured(0));
            },
            [](const TextFeatures& f) { return f.schemeSeparator; }));
        return list;
    }();
    return table;
}

// Replaces every match left to right; the text is copied only when something matched.
// `scanned` says the text is still the one the features were found in.
bool applyRule(const Rule& rule, QString& text, const TextFeatures& features, bool scanned)
{
    QString result;
    qsizetype copied = 0;
    bool matched = false;
    // Appends the unchanged text between the previous match and this one, then the rewrite. copied
    // records how much of the input has been consumed.
    const auto replace = [&](const CodeUnitPattern::Match& match) {
        // Memory is reserved once, at the first match, with room for replacements to grow.
        if (!matched)
            result.reserve(text.size() + 64);
        matched = true;
        result += QStringView(text).mid(copied, match.start() - copied);
        rule.rewrite(match, result);
        copied = match.end();
    };
    CodeUnitPattern::Match match;
    // Starts are ascending, and a start below copied lies inside an earlier replacement, so it is
    // skipped and matches never overlap.
    if (rule.starts && scanned) {
        for (const qsizetype start : rule.starts(text, features))
            if (start >= copied && rule.anchored->find(text, start, match))
                replace(match);
    } else {
        qsizetype from = 0;
        while (from <= text.size() && rule.pattern.find(text, from, match)) {
            replace(match);
            // An empty match moves the search on by one so the loop ends. from may equal
            // text.size(), so a match at the very end can still be found.
            from = match.end() + (match.end() == match.start() ? 1 : 0);
        }
    }
    if (!matched)
        return false;
    result += QStringView(text).mid(copied);
    text = std::move(result);
    return true;
}

// Broken surrogate halves become replacement characters, so every line is valid UTF-16 and
// reaches the files as valid UTF-8.
void repairSurrogates(QString& text)
{
    // A valid pair is stepped over whole. A lone low half, or a high half not followed by a low
    // one, becomes U+FFFD. The length never changes.
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (!text[i].isSurrogate())
            continue;
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            ++i;
        else
            text[i] = QChar::ReplacementCharacter;
    }
}

} // namespace

QString LogRedactor::sanitize(const QString& input)
{
    // Empty input is returned as it is.
    if (input.isEmpty())
        return input;
    QString text = input;
    TextFeatures features = scan(text);
    // The repair keeps the length, so positions found by the scan stay valid for the start-driven
    // rules.
    if (features.surrogates)
        repairSurrogates(text);
    const auto& list = rules();
    bool scanned = true;
    for (const Rule& current : list) {
        if (!current.mayMatch(features))
            continue;
        const bool changed = applyRule(current, text, features, scanned);
        // Once any rule changes the text, scanned stays false, and later start-driven rules search
        // the whole text instead.
        scanned = scanned && !changed;
        // Only a change made by the first rule means durations were wrapped; the restore rule's
        // filter reads this.
        if (&current == &list.front())
            features.durationsHidden = changed;
    }
    return text;
}

} // namespace velmo
