#include "core/utils/logging/log_secret_fields.h"

#include "core/utils/logging/log_text_characters.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string_view>

namespace velmo {

namespace {

using namespace LogTextCharacters;

const QString kMask = QStringLiteral("[REDACTED]");
constexpr std::u16string_view kEncodedQuote = u"%22";
constexpr std::u16string_view kEncodedColon = u"%3a";
constexpr std::u16string_view kEncodedEquals = u"%3d";
constexpr std::u16string_view kEncodedAmpersand = u"%26";
constexpr std::u16string_view kAuthorization = u"authorization";
constexpr std::u16string_view kCookie = u"cookie";
constexpr std::u16string_view kKey = u"key";

// Words that make every key holding them a password: password_confirmation, passwd, ...
constexpr std::array<std::u16string_view, 4> kPassWords = {u"password", u"passwd", u"passphrase",
                                                           u"pwd"};
// Words that make every key holding them secret: token_value, apiKeyId, ...
constexpr std::array<std::u16string_view, 5> kSecretWords = {u"token", u"secret", u"apikey",
                                                             u"api_key", u"api-key"};

enum class KeyKind {
    none,
    field,         // the value runs to white space, "," or ";" unless quoted or bracketed
    passphrase,    // the value runs to the end of the line unless quoted or bracketed
    authorization, // a header value to the end of the line, after the scheme
    cookie,        // a header value to the end of the line
};

bool isNameCharacter(char16_t c)
{
    return isWordCharacter(c) || c == u'-';
}

bool isLineEnd(char16_t c)
{
    return c == u'\n' || c == u'\r';
}

bool isLowerAscii(char16_t c)
{
    return c >= u'a' && c <= u'z';
}

bool isUpperAscii(char16_t c)
{
    return c >= u'A' && c <= u'Z';
}

// The ASCII word, lower case in `word`, at `at` in any letter case.
bool wordAt(QStringView text, qsizetype at, std::u16string_view word)
{
    if (at < 0 || at + qsizetype(word.size()) > text.size())
        return false;
    for (std::size_t j = 0; j < word.size(); ++j)
        if (lowerAscii(text[at + qsizetype(j)].unicode()) != word[j])
            return false;
    return true;
}

// "pass" at `at` as a part of its own: pass, x-pass, user_pass, userPass; not bypass or
// passenger.
bool passPartAt(QStringView name, qsizetype at)
{
    constexpr std::u16string_view pass = u"pass";
    if (!wordAt(name, at, pass))
        return false;
    const char16_t first = name[at].unicode();
    const bool startsPart = at == 0 || !isAsciiLetter(name[at - 1].unicode()) ||
                            (isUpperAscii(first) && isLowerAscii(name[at - 1].unicode()));
    const qsizetype end = at + qsizetype(pass.size());
    const bool endsPart =
        end == name.size() || !isAsciiLetter(name[end].unicode()) ||
        (isUpperAscii(name[end].unicode()) && isLowerAscii(name[end - 1].unicode()));
    return startsPart && endsPart;
}

template <std::size_t N>
bool anyWordAt(QStringView name, qsizetype at, const std::array<std::u16string_view, N>& words)
{
    return std::any_of(words.begin(), words.end(),
                       [&](std::u16string_view word) { return wordAt(name, at, word); });
}

// Read in one pass: every secret word begins with one of a, c, p, s or t, and the kinds rank
// authorization, cookie, password, "pass" as a part, secret word, a name ending in "key".
KeyKind kindOf(QStringView name)
{
    bool authorization = false;
    bool cookie = false;
    bool passWord = false;
    bool passPart = false;
    bool secretWord = false;
    // "| 0x20" folds the case of the five letters and maps nothing else onto them.
    constexpr unsigned kFirstLetters = 1u << (u'a' - u'a') | 1u << (u'c' - u'a') |
                                       1u << (u'p' - u'a') | 1u << (u's' - u'a') |
                                       1u << (u't' - u'a');
    for (qsizetype at = 0; at < name.size(); ++at) {
        const unsigned letter = unsigned(name[at].unicode() | 0x20) - u'a';
        if (letter >= 26 || !((kFirstLetters >> letter) & 1))
            continue;
        switch (letter + u'a') {
        case u'a':
            authorization = authorization || wordAt(name, at, kAuthorization);
            secretWord = secretWord || anyWordAt(name, at, kSecretWords);
            break;
        case u'c':
            cookie = cookie || wordAt(name, at, kCookie); // Cookie, Set-Cookie
            break;
        case u'p':
            passWord = passWord || anyWordAt(name, at, kPassWords);
            passPart = passPart || passPartAt(name, at);
            break;
        default: // s, t
            secretWord = secretWord || anyWordAt(name, at, kSecretWords);
            break;
        }
    }
    if (authorization)
        return KeyKind::authorization;
    if (cookie)
        return KeyKind::cookie;
    if (passWord || passPart)
        return KeyKind::passphrase;
    if (secretWord)
        return KeyKind::field;
    // Compound names ending in "key" (apiKey, private-key).
    if (wordAt(name, name.size() - 3, kKey))
        return KeyKind::field;
    return KeyKind::none;
}

// A quote: '"' or '\'' after any number of backslashes (a key or value escaped inside a
// JSON string), or the form-encoded quote "%22".
struct Quote {
    qsizetype begin = 0;
    qsizetype end = 0;
    char16_t mark = 0; // 0 for "%22"
    qsizetype escapes = 0;

    QStringView in(QStringView text) const { return text.mid(begin, end - begin); }
};

std::optional<Quote> readQuoteAt(QStringView text, qsizetype at)
{
    qsizetype i = at;
    while (i < text.size() && text[i] == u'\\')
        ++i;
    if (i < text.size() && (text[i] == u'"' || text[i] == u'\''))
        return Quote{at, i + 1, text[i].unicode(), i - at};
    if (i == at && wordAt(text, at, kEncodedQuote))
        return Quote{at, at + 3, 0, 0};
    return std::nullopt;
}

// Most places hold no quote: a look at one code unit spares them the reading.
bool mayOpenQuoteAt(QStringView text, qsizetype at)
{
    if (at >= text.size())
        return false;
    const char16_t c = text[at].unicode();
    return c == u'\\' || c == u'"' || c == u'\'' || c == u'%';
}

std::optional<Quote> quoteAt(QStringView text, qsizetype at)
{
    return mayOpenQuoteAt(text, at) ? readQuoteAt(text, at) : std::nullopt;
}

// Whether a quote mark after `backslashes` backslashes ends a string opened at the level of
// escaping `escapes`: 0 opens plain JSON, where an even count closes; every level of
// embedding doubles the backslashes of the level below and adds one.
bool closesAtLevel(qsizetype backslashes, qsizetype escapes)
{
    return backslashes >= escapes && (backslashes - escapes) % (2 * (escapes + 1)) == 0;
}

// The string that `open` begins: its content runs to the quote that closes it, or to the end
// of the text when it was cut short.
struct Quoted {
    qsizetype contentEnd = 0;
    qsizetype end = 0;
};

Quoted quotedString(QStringView text, const Quote& open)
{
    if (open.mark == 0) {
        const qsizetype close = text.indexOf(kEncodedQuote, open.end);
        return close < 0 ? Quoted{text.size(), text.size()} : Quoted{close, close + 3};
    }
    qsizetype backslashes = 0;
    for (qsizetype i = open.end; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c == open.mark && closesAtLevel(backslashes, open.escapes))
            return {i - open.escapes, i + 1};
        backslashes = c == u'\\' ? backslashes + 1 : 0;
    }
    return {text.size(), text.size()};
}

// Just after the bracket that closes the array or object at `at`, brackets inside strings
// of the key's level of escaping not counted; the end of the text when it never closes.
qsizetype bracketedEnd(QStringView text, qsizetype at, qsizetype escapes)
{
    qsizetype depth = 0;
    qsizetype backslashes = 0;
    bool inString = false;
    for (qsizetype i = at; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c == u'"' && closesAtLevel(backslashes, escapes))
            inString = !inString;
        else if (!inString && (c == u'{' || c == u'['))
            ++depth;
        else if (!inString && (c == u'}' || c == u']') && --depth == 0)
            return i + 1;
        backslashes = c == u'\\' ? backslashes + 1 : 0;
    }
    return text.size();
}

// What follows a key name: its closing quote, white space, and ":" or "=", plain or
// form-encoded.
struct Separator {
    std::optional<Quote> keyQuote;
    qsizetype begin = 0;
    qsizetype end = 0;
    bool encoded = false;
};

// Fills `separator` in place and says whether one follows: the parts are written one by one,
// and a copy of the whole right after would wait on each write.
bool separatorAfter(QStringView text, qsizetype at, Separator& separator)
{
    qsizetype i = at;
    // Reset in place, not assigned from a returned empty one: copying that back right after its
    // one-byte write stalls the load.
    separator.keyQuote.reset();
    if (mayOpenQuoteAt(text, i))
        separator.keyQuote = readQuoteAt(text, i);
    if (separator.keyQuote)
        i = separator.keyQuote->end;
    while (i < text.size() && isWhiteSpace(text[i].unicode()))
        ++i;
    separator.begin = i;
    separator.encoded = false;
    if (i < text.size() && (text[i] == u'=' || text[i] == u':')) {
        separator.end = i + 1;
        return true;
    }
    if (i < text.size() && text[i] == u'%' &&
        (wordAt(text, i, kEncodedColon) || wordAt(text, i, kEncodedEquals))) {
        separator.end = i + 3;
        separator.encoded = true;
        return true;
    }
    return false;
}

struct Key {
    qsizetype nameEnd = 0;
    KeyKind kind = KeyKind::none;
    Separator separator;
};

// Whether the name [start, end) is a secret key followed by a separator; `key` is filled in
// place.
bool secretKey(QStringView text, qsizetype start, qsizetype end, Key& key)
{
    if (end == start || !separatorAfter(text, end, key.separator))
        return false;
    key.kind = kindOf(text.sliced(start, end - start));
    key.nameEnd = end;
    return key.kind != KeyKind::none;
}

// The secret key whose name begins at a place, remembered for the two places read last: a
// value left empty looks at the key after it, which the search then reads as its next key.
// A key handed out stays valid through the next look-up.
class KeyReader {
public:
    explicit KeyReader(QStringView text) : m_text(text) {}

    const Key* at(qsizetype start)
    {
        for (Slot& slot : m_slots) {
            if (slot.start == start) {
                m_last = &slot;
                return slot.found ? &slot.key : nullptr;
            }
        }
        Slot& slot = m_last == &m_slots[0] ? m_slots[1] : m_slots[0];
        qsizetype end = start;
        while (end < m_text.size() && isNameCharacter(m_text[end].unicode()))
            ++end;
        slot.start = start;
        slot.end = end;
        slot.found = secretKey(m_text, start, end, slot.key);
        m_last = &slot;
        return slot.found ? &slot.key : nullptr;
    }
    // The end of the name read last.
    qsizetype nameEnd() const { return m_last->end; }

private:
    struct Slot {
        qsizetype start = -1;
        qsizetype end = -1;
        bool found = false;
        Key key;
    };
    QStringView m_text;
    std::array<Slot, 2> m_slots;
    const Slot* m_last = nullptr;
};

// Just after a mask an earlier rule left ("[REDACTED_TOKEN]").
std::optional<qsizetype> maskAt(QStringView text, qsizetype at)
{
    constexpr QStringView open = u"[REDACTED";
    if (!text.mid(at).startsWith(open))
        return std::nullopt;
    qsizetype i = at + open.size();
    while (i < text.size() && isWordCharacter(text[i].unicode()))
        ++i;
    if (i < text.size() && text[i] == u']')
        return i + 1;
    return std::nullopt;
}

// A scheme word and the white space after it: "Basic ", "Bearer ".
qsizetype schemeEnd(QStringView text, qsizetype at)
{
    qsizetype i = at;
    while (i < text.size() && isAsciiLetter(text[i].unicode()))
        ++i;
    const qsizetype word = i;
    while (i < text.size() && isWhiteSpace(text[i].unicode()) && !isLineEnd(text[i].unicode()))
        ++i;
    return word > at && i > word ? i : at;
}

// Just after a mask at `at`, or after a scheme word and a mask ("Bearer [REDACTED_TOKEN]").
std::optional<qsizetype> maskedEnd(QStringView text, qsizetype at)
{
    if (auto end = maskAt(text, at))
        return end;
    const qsizetype afterScheme = schemeEnd(text, at);
    return afterScheme > at ? maskAt(text, afterScheme) : std::nullopt;
}

// A value read after its key: where the scan goes on, and the text that replaces
// [key name end, end) when the value is to be masked.
struct Value {
    qsizetype end = 0;
    std::optional<QString> replacement;
};

QString maskedField(QStringView text, const Key& key, QStringView valueQuote,
                    QStringView scheme = {})
{
    QString out;
    if (key.separator.keyQuote)
        out += key.separator.keyQuote->in(text);
    out += text.mid(key.separator.begin, key.separator.end - key.separator.begin);
    if (!key.separator.encoded)
        out += u' ';
    if (!scheme.isEmpty()) {
        out += scheme;
        out += u' ';
    }
    out += valueQuote;
    out += kMask;
    out += valueQuote;
    return out;
}

Value headerValue(QStringView text, const Key& key, qsizetype at)
{
    qsizetype lineEnd = at;
    while (lineEnd < text.size() && !isLineEnd(text[lineEnd].unicode()))
        ++lineEnd;
    if (lineEnd == at)
        return {at, std::nullopt};
    qsizetype credentials = at;
    if (key.kind == KeyKind::authorization && schemeEnd(text, at) < lineEnd)
        credentials = schemeEnd(text, at);
    if (auto masked = maskAt(text, credentials))
        return {*masked, std::nullopt};
    const QStringView scheme = text.mid(at, credentials - at).trimmed();
    return {lineEnd, maskedField(text, key, {}, scheme)};
}

Value readValue(QStringView text, const Key& key, KeyReader& keys)
{
    const bool header = key.kind == KeyKind::authorization || key.kind == KeyKind::cookie;
    qsizetype at = key.separator.end;
    while (!key.separator.encoded && at < text.size() && isWhiteSpace(text[at].unicode()) &&
           !(header && isLineEnd(text[at].unicode())))
        ++at;
    if (at == text.size())
        return {at, std::nullopt};
    const auto quote = quoteAt(text, at);
    if (!quote && header)
        return headerValue(text, key, at);
    const qsizetype content = quote ? quote->end : at;
    // A field left empty, or cut short, before the next key: "token= password: x".
    if (!header && keys.at(content))
        return {content, std::nullopt};
    const auto masked = maskedEnd(text, content);
    if (quote) {
        const Quoted string = quotedString(text, *quote);
        if (string.contentEnd == content || masked == string.contentEnd)
            return {string.end, std::nullopt};
        return {string.end, maskedField(text, key, quote->in(text))};
    }
    const QStringView keyQuote =
        key.separator.keyQuote ? key.separator.keyQuote->in(text) : QStringView();
    qsizetype end = at;
    if (text[at] == u'{' || (text[at] == u'[' && !masked)) {
        end = bracketedEnd(text, at, key.separator.keyQuote ? key.separator.keyQuote->escapes : 0);
    } else {
        // A JSON member's number or literal also ends at the bracket that closes its object;
        // a form-encoded value at the next pair.
        const bool member = key.separator.keyQuote.has_value();
        const bool encoded = key.separator.encoded;
        const bool toLineEnd = key.kind == KeyKind::passphrase && !member && !encoded;
        while (end < text.size()) {
            const char16_t c = text[end].unicode();
            if (toLineEnd ? isLineEnd(c)
                          : isWhiteSpace(c) || c == u',' || c == u';' ||
                                (member && (c == u'}' || c == u']')) ||
                                (encoded && (c == u'&' || wordAt(text, end, kEncodedAmpersand))))
                break;
            ++end;
        }
        while (toLineEnd && end > at && isWhiteSpace(text[end - 1].unicode()))
            --end;
        if (end == at || (masked && *masked == end))
            return {end, std::nullopt};
    }
    return {end, maskedField(text, key, keyQuote)};
}

} // namespace

void findSecretFields(QStringView view, const std::vector<qsizetype>& wordStarts,
                      const SecretFieldFound& found, const MaskedUntil& maskedUntil)
{
    // The names are read from left to right, each from its first character or from where the
    // last value read ended, whichever comes later; a name without a secret word is no key.
    qsizetype i = 0;
    KeyReader keys(view);
    for (const qsizetype word : wordStarts) {
        if (word < i)
            continue;
        qsizetype nameStart = word;
        while (nameStart > i && isNameCharacter(view[nameStart - 1].unicode()))
            --nameStart;
        const Key* key = keys.at(nameStart);
        i = keys.nameEnd();
        if (!key)
            continue;
        // A value an earlier rule masked (the token of "Authorization: Bearer <token>") is
        // not read: the names after this one are, the rest of the line included. A mask that
        // took a key and its separator alone ("Bearer api_token:") leaves the value after it.
        if (const qsizetype masked = maskedUntil(key->nameEnd); masked > key->nameEnd) {
            if (masked > key->separator.end)
                continue;
            Value value = readValue(view, *key, keys);
            i = std::max(masked, value.end);
            if (value.replacement && value.end > masked)
                i = std::max(i, found(masked, value.end, u' ' + kMask));
            continue;
        }
        Value value = readValue(view, *key, keys);
        i = value.end;
        if (value.replacement)
            i = std::max(i, found(key->nameEnd, value.end, std::move(*value.replacement)));
    }
}

} // namespace velmo
