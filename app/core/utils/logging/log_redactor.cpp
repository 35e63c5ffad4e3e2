#include "core/utils/logging/log_redactor.h"

#include "core/utils/logging/code_unit_pattern.h"
#include "core/utils/logging/log_secret_fields.h"
#include "core/utils/logging/log_text_characters.h"
#include "core/utils/logging/url_parameter_redaction.h"

#include <QStringList>

#include <algorithm>
#include <array>
#include <bitset>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace velmo {

namespace {

using namespace LogTextCharacters;

// The patterns are written in ECMAScript syntax and matched code unit by code unit, as
// ECMAScript does outside Unicode mode. For them PCRE then differs only in \s, which in
// ECMAScript also covers the Unicode spaces and line terminators.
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
    kwCookie,
    kwCount
};

constexpr std::string_view keywordText[kwCount] = {
    "duration", "uptime",    "elapsed",    "authorization", "bearer", "token",   "pass",
    "pwd",      "secret",    "key",        "lat",           "lon",    "lng",     "loc",
    "location", "connected", "connecting", "server",        "city",   "country", "region",
    "state",    "province",  "zip",        "timezone",      "cc",     "cookie"};

bool isSecretWord(Keyword k)
{
    constexpr unsigned kSecretWords = 1u << kwToken | 1u << kwPass | 1u << kwPwd | 1u << kwSecret |
                                      1u << kwKey | 1u << kwAuthorization | 1u << kwCookie;
    return (kSecretWords >> k) & 1;
}

// The keywords by their first two characters, so that the scan looks closer only where a
// keyword may begin. The scan reads every code unit: one look-up in a table of ASCII pairs
// tells it whether the unit is a mark it notes, may begin a keyword, or neither.
class KeywordIndex {
public:
    static constexpr uchar kNothing = 0;
    static constexpr uchar kMark = 0xFF;

    KeywordIndex()
    {
        for (unsigned k = 0; k < kwCount; ++k) {
            const auto pair = std::make_pair(keywordText[k][0], keywordText[k][1]);
            auto group = std::find(m_pairs.begin(), m_pairs.end(), pair);
            if (group == m_pairs.end()) {
                m_pairs.push_back(pair);
                m_groups.emplace_back();
                group = m_pairs.end() - 1;
            }
            const auto index = std::size_t(group - m_pairs.begin());
            m_groups[index].push_back(Keyword(k));
            // Both letters in either case; a unit beyond ASCII reads as 0x7F, which no keyword
            // holds.
            for (const char first : {pair.first, char(pair.first & ~0x20)})
                for (const char second : {pair.second, char(pair.second & ~0x20)})
                    m_table[uchar(first) * 128u + uchar(second)] = uchar(index + 1);
        }
        for (const char16_t mark : {u':', u'.', u'"', u'@', u','})
            std::fill_n(m_table.begin() + mark * 128, 128, kMark);
    }
    // For an ASCII code unit `c` followed by `next`: kNothing, kMark, or the group of keywords
    // that may begin there.
    uchar lookUp(char16_t c, char16_t next) const
    {
        return m_table[c * 128u + std::min<char16_t>(next, 0x7F)];
    }
    // The keywords of a group, in the order of `Keyword`.
    const std::vector<Keyword>& group(uchar entry) const { return m_groups[entry - 1]; }

private:
    std::array<uchar, 128 * 128> m_table{};
    std::vector<std::pair<char, char>> m_pairs;
    std::vector<std::vector<Keyword>> m_groups;
};

// A keyword and where it begins, in one word: a large text holds many.
class Occurrence {
public:
    Occurrence(qsizetype at, Keyword keyword) : m_packed(at * 32 + keyword) {}
    qsizetype at() const { return m_packed / 32; }
    Keyword keyword() const { return Keyword(m_packed % 32); }

private:
    static_assert(kwCount <= 32);
    qsizetype m_packed;
};

// What a text holds, found in one pass, so that rules that cannot match are skipped and the
// others are tried only where a match may begin.
struct TextFeatures {
    std::bitset<kwCount> present;
    std::bitset<kwCount> keyed;
    bool colon = false;
    bool quote = false;
    bool at = false;
    bool dot = false;
    bool comma = false;
    bool ipv6Shape = false; // "::" or three hex:hex colons
    bool surrogates = false;
    // Where each keyword occurs, in order: the rules keyed on words are tried only there.
    std::vector<Occurrence> occurrences;
    // Where the words of secret key names begin.
    std::vector<qsizetype> secretWords;
    // Every "." between two digits.
    std::vector<qsizetype> numberDots;
    // Every ":" before another ":" or between two hex digits.
    std::vector<qsizetype> addressColons;
    // Every "://".
    std::vector<qsizetype> schemeSeparators;

    // Back to a text holding nothing, keeping the lists' room.
    void clear()
    {
        present.reset();
        keyed.reset();
        colon = quote = at = dot = comma = ipv6Shape = surrogates = false;
        occurrences.clear();
        secretWords.clear();
        numberDots.clear();
        addressColons.clear();
        schemeSeparators.clear();
    }
    std::size_t heldBytes() const
    {
        return occurrences.capacity() * sizeof(Occurrence) +
               (secretWords.capacity() + numberDots.capacity() + addressColons.capacity() +
                schemeSeparators.capacity()) *
                   sizeof(qsizetype);
    }

    bool has(Keyword k) const { return present[k]; }
    bool hasAny(std::initializer_list<Keyword> keywords) const
    {
        for (auto k : keywords)
            if (present[k])
                return true;
        return false;
    }
    bool key(Keyword k) const { return keyed[k]; }
    bool keyAny(std::initializer_list<Keyword> keywords) const
    {
        for (auto k : keywords)
            if (keyed[k])
                return true;
        return false;
    }
};

// The rest of `word` at `at`, its first two letters matched by the index. Every keyword is
// lower-case ASCII letters, and "| 0x20" maps both cases of a letter, and nothing else, to it.
bool restOfKeywordAt(const char16_t* text, qsizetype size, qsizetype at, std::string_view word)
{
    if (at + qsizetype(word.size()) > size)
        return false;
    for (std::size_t j = 2; j < word.size(); ++j)
        if (char16_t(text[at + qsizetype(j)] | 0x20) != char16_t(word[j]))
            return false;
    return true;
}

// Whether the word run that goes on at `at` is a key: the rest of the run, a closing quote
// and white space, then ":" or "=". Every keyword inside one run gets the same answer, so it
// is found once per run: the scan stays linear however many keywords a long run holds.
class KeySeparators {
public:
    KeySeparators(const char16_t* text, qsizetype size) : m_text(text), m_size(size) {}

    bool followsRunAt(qsizetype at)
    {
        // A keyword inside a longer one found before may end before the walk began.
        if (at <= m_runEnd) {
            qsizetype i = at;
            while (i < m_from && isWordCharacter(m_text[i]))
                ++i;
            if (i >= m_from) {
                m_from = std::min(m_from, at);
                return m_answer;
            }
        }
        m_from = at;
        while (at < m_size && isWordCharacter(m_text[at]))
            ++at;
        m_runEnd = at;
        if (at < m_size && m_text[at] == u'"')
            ++at;
        while (at < m_size && isWhiteSpace(m_text[at]))
            ++at;
        m_answer = at < m_size && (m_text[at] == u':' || m_text[at] == u'=');
        return m_answer;
    }

private:
    const char16_t* m_text;
    qsizetype m_size;
    qsizetype m_from = -1;
    qsizetype m_runEnd = -2;
    bool m_answer = false;
};

void scanInto(QStringView view, TextFeatures& f)
{
    static const KeywordIndex keywordIndex;
    f.clear();
    const char16_t* text = view.utf16();
    const qsizetype size = view.size();
    KeySeparators separators(text, size);
    int hexColons = 0;
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t c = text[i];
        if (c >= 0x80) {
            if ((c & 0xF800) == 0xD800)
                f.surrogates = true;
            continue;
        }
        const uchar entry = keywordIndex.lookUp(c, i + 1 < size ? text[i + 1] : 0);
        if (entry == KeywordIndex::kNothing)
            continue;
        if (entry != KeywordIndex::kMark) {
            for (Keyword k : keywordIndex.group(entry)) {
                const auto& word = keywordText[k];
                if (!restOfKeywordAt(text, size, i, word))
                    continue;
                f.present[k] = true;
                f.occurrences.emplace_back(i, k);
                if (isSecretWord(k))
                    f.secretWords.push_back(i);
                if (!f.keyed[k] && separators.followsRunAt(i + qsizetype(word.size())))
                    f.keyed[k] = true;
            }
            continue;
        }
        switch (c) {
        case u':': {
            f.colon = true;
            const char16_t next = i + 1 < size ? text[i + 1] : 0;
            if (next == u'/' && i + 2 < size && text[i + 2] == u'/')
                f.schemeSeparators.push_back(i);
            if (next == u':') {
                f.ipv6Shape = true;
                f.addressColons.push_back(i);
            } else if (i > 0 && isHexDigit(text[i - 1]) && isHexDigit(next)) {
                f.addressColons.push_back(i);
                if (++hexColons >= 3)
                    f.ipv6Shape = true;
            }
            break;
        }
        case u'.':
            f.dot = true;
            if (i > 0 && i + 1 < size && isDigit(text[i - 1]) && isDigit(text[i + 1]))
                f.numberDots.push_back(i);
            break;
        case u'"':
            f.quote = true;
            break;
        case u'@':
            f.at = true;
            break;
        default:
            f.comma = true;
            break;
        }
    }
}

TextFeatures scan(QStringView view)
{
    TextFeatures f;
    scanInto(view, f);
    return f;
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

using Rewrite = std::function<void(const CodeUnitPattern::Match&, QString&)>;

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

// Where a rule's matches go. A match is the stretch [start, end) of the text and what replaces
// it; the answer is where the rule's search goes on: `end`, or further on when the match began
// inside a stretch an earlier rule rewrote. `maskedUntil` answers, for a place inside such a
// stretch, where it ends (else the place itself), so that a rule skips what is already masked
// and goes on over the rest of the line.
struct Found {
    std::function<qsizetype(qsizetype start, qsizetype end, QStringView replacement)> add;
    std::function<qsizetype(qsizetype at)> maskedUntil = [](qsizetype at) { return at; };

    qsizetype operator()(qsizetype start, qsizetype end, QStringView replacement) const
    {
        return add(start, end, replacement);
    }
};

// A rule finds its matches left to right, without overlap.
struct Rule {
    std::function<bool(const TextFeatures&)> mayMatch;
    std::function<void(QStringView text, const TextFeatures& features, const Found& found)> find;
    // Its matches are values whose keys lie before them: see `Rewrites::add`.
    bool keepsValuesOverMasks = false;
};

// The next match at or after `from`; false when there is none.
using FindNext =
    std::function<bool(QStringView text, qsizetype from, CodeUnitPattern::Match& match)>;

std::function<void(QStringView, const TextFeatures&, const Found&)> matchesOf(FindNext next,
                                                                              Rewrite rewrite)
{
    return [next = std::move(next), rewrite = std::move(rewrite)](
               QStringView text, const TextFeatures&, const Found& found) {
        qsizetype from = 0;
        CodeUnitPattern::Match match;
        QString replacement; // one buffer for every match of the text
        while (from <= text.size() && next(text, from, match)) {
            // `found` may search again, which reuses the match's storage.
            const qsizetype start = match.start();
            const qsizetype end = match.end();
            replacement.truncate(0);
            rewrite(match, replacement);
            from = std::max(found(start, end, replacement), end + (end == start ? 1 : 0));
        }
    };
}

// Applies one rule to a whole text on its own; true when it matched.
bool applyAlone(const Rule& rule, QString& text)
{
    const QString subject = text;
    QString out;
    qsizetype copied = 0;
    bool matched = false;
    rule.find(subject, scan(subject),
              {[&](qsizetype start, qsizetype end, QStringView replacement) {
                  matched = true;
                  out += QStringView(subject).mid(copied, start - copied);
                  out += replacement;
                  copied = end;
                  return end;
              }});
    if (!matched)
        return false;
    out += QStringView(subject).mid(copied);
    text = std::move(out);
    return true;
}

// The rewritten stretches of one text, collected from every rule in order and joined once at
// the end. A rule reads the text as the rules before it left it: a match that begins inside a
// rewritten stretch is dropped (the words it began on are gone), and one that reaches over
// rewritten stretches is tried again on that stretch of the text as they left it. Every stretch
// is read again at most once per rule, so the whole pass stays linear in the text's length.
// A rule's matches come left to right: its stretches are kept apart and merged with those of
// the rules before it once it is done, so that no stretch is ever inserted in the middle.
class Rewrites {
    struct Stretch;
    struct Chunk {
        std::unique_ptr<char16_t[]> text;
        qsizetype size = 0;
    };

public:
    // The lists and chunks of one redaction, which the next one on the thread uses again.
    struct Buffers {
        std::vector<Stretch> done;
        std::vector<Stretch> added;
        std::vector<Chunk> chunks;

        std::size_t heldBytes() const
        {
            std::size_t bytes = (done.capacity() + added.capacity()) * sizeof(Stretch);
            for (const Chunk& chunk : chunks)
                bytes += std::size_t(chunk.size) * sizeof(char16_t);
            return bytes;
        }
    };

    Rewrites(QStringView text, Buffers& buffers)
        : m_text(text), m_done(buffers.done), m_added(buffers.added), m_chunks(buffers.chunks)
    {
        m_done.clear();
        m_added.clear();
    }

    qsizetype add(const Rule& rule, qsizetype start, qsizetype end, QStringView replacement)
    {
        while (m_next < m_done.size() && m_done[m_next].start <= start)
            ++m_next;
        if (m_next > 0 && m_done[m_next - 1].end > start)
            return m_done[m_next - 1].end;
        if (m_next == m_done.size() || m_done[m_next].start >= end) {
            m_added.push_back(kept(start, end, replacement));
            return end;
        }
        qsizetype regionEnd = end;
        std::size_t last = m_next;
        for (; last < m_done.size() && m_done[last].start < regionEnd; ++last)
            regionEnd = std::max(regionEnd, m_done[last].end);
        QString region;
        qsizetype copied = start;
        for (std::size_t i = m_next; i < last; ++i) {
            region += m_text.mid(copied, m_done[i].start - copied);
            region += textOf(m_done[i]);
            copied = m_done[i].end;
        }
        region += m_text.mid(copied, regionEnd - copied);
        bool matched = applyAlone(rule, region);
        if (!matched && rule.keepsValuesOverMasks && wordsOutsideMasks(start, regionEnd, last)) {
            // A secret value whose key lies before the stretch no longer matches alone, yet
            // words of it stand outside the earlier masks: the value is masked whole, those
            // masks with it, or the words after them would stay in the clear.
            region = replacement.toString();
            matched = true;
        }
        if (matched) {
            for (std::size_t i = m_next; i < last; ++i)
                m_done[i].end = -1;
            m_anyMerged = true;
            m_added.push_back(kept(start, regionEnd, region));
        }
        return regionEnd;
    }

    // Whether [start, end) holds a letter or digit outside the stretches from `m_next` to
    // `last`, which lie inside it.
    bool wordsOutsideMasks(qsizetype start, qsizetype end, std::size_t last) const
    {
        const auto anyWord = [this](qsizetype from, qsizetype to) {
            for (qsizetype at = from; at < to; ++at) {
                if (m_text[at].isLetterOrNumber())
                    return true;
            }
            return false;
        };
        qsizetype from = start;
        for (std::size_t i = m_next; i < last; ++i) {
            if (anyWord(from, m_done[i].start))
                return true;
            from = std::max(from, m_done[i].end);
        }
        return anyWord(from, end);
    }

    // After the last match of a rule: its stretches join the others, merged in place.
    void finishRule()
    {
        m_next = 0;
        if (m_added.empty())
            return;
        if (m_anyMerged)
            std::erase_if(m_done, [](const Stretch& stretch) { return stretch.end < 0; });
        m_anyMerged = false;
        const std::size_t done = m_done.size();
        m_done.resize(done + m_added.size());
        auto to = m_done.end();
        auto from = m_done.begin() + std::ptrdiff_t(done);
        for (auto added = m_added.end(); added != m_added.begin();) {
            if (from != m_done.begin() && std::prev(from)->start > std::prev(added)->start)
                *--to = *--from;
            else
                *--to = *--added;
        }
        m_added.clear();
    }

    // The end of the stretch an earlier rule rewrote that holds `at`, else `at`.
    qsizetype maskedUntil(qsizetype at) const
    {
        const auto after = std::upper_bound(
            m_done.begin(), m_done.end(), at,
            [](qsizetype place, const Stretch& stretch) { return place < stretch.start; });
        if (after == m_done.begin())
            return at;
        return std::max(at, std::prev(after)->end);
    }

    bool isEmpty() const { return m_done.empty(); }

    QString joined() const
    {
        qsizetype size = m_text.size();
        for (const Stretch& stretch : m_done)
            size += stretch.length - (stretch.end - stretch.start);
        QString out(size, Qt::Uninitialized);
        char16_t* to = reinterpret_cast<char16_t*>(out.data());
        const auto copy = [&to](const char16_t* from, qsizetype length) {
            std::copy_n(from, length, to);
            to += length;
        };
        qsizetype copied = 0;
        for (const Stretch& stretch : m_done) {
            copy(m_text.utf16() + copied, stretch.start - copied);
            copy(stretch.text, stretch.length);
            copied = stretch.end;
        }
        copy(m_text.utf16() + copied, m_text.size() - copied);
        return out;
    }

private:
    struct Stretch {
        qsizetype start = 0;
        qsizetype end = 0;              // -1 once merged into a stretch of a later rule
        const char16_t* text = nullptr; // in `m_firstChunk` or `m_chunks`
        qsizetype length = 0;
    };

    // The new texts are kept in chunks that never move: one growing buffer would copy them
    // again each time it grew.
    Stretch kept(qsizetype start, qsizetype end, QStringView replacement)
    {
        const qsizetype length = replacement.size();
        // A rule mostly writes the same mask again (a large JSON body holds thousands): the
        // stretch shares the text kept last.
        if (replacement == m_lastKept)
            return {start, end, m_lastKept.utf16(), length};
        if (m_free == nullptr && length <= qsizetype(m_firstChunk.size())) {
            m_free = m_firstChunk.data();
            m_room = qsizetype(m_firstChunk.size());
        }
        if (m_room < length) {
            // Under the size the allocator maps fresh pages for.
            m_chunkSize = std::min<qsizetype>(m_chunkSize * 2, 16 * 1024);
            const qsizetype wanted = std::max(m_chunkSize, length);
            if (m_usedChunks == m_chunks.size())
                m_chunks.emplace_back();
            Chunk& chunk = m_chunks[m_usedChunks++];
            if (chunk.size < wanted)
                chunk = {std::make_unique_for_overwrite<char16_t[]>(std::size_t(wanted)), wanted};
            m_free = chunk.text.get();
            m_room = chunk.size;
        }
        const char16_t* text = m_free;
        m_free = std::copy_n(replacement.utf16(), length, m_free);
        m_room -= length;
        m_lastKept = QStringView(text, length);
        return {start, end, text, length};
    }
    static QStringView textOf(const Stretch& stretch) { return {stretch.text, stretch.length}; }

    QStringView m_text;
    std::vector<Stretch>& m_done;  // sorted, apart
    std::vector<Stretch>& m_added; // by the current rule
    bool m_anyMerged = false;
    std::size_t m_next = 0; // the first of `m_done` after the last match's start
    // A line's few masks fit in the first chunk, which needs no allocation.
    std::array<char16_t, 256> m_firstChunk;
    std::vector<Chunk>& m_chunks;
    std::size_t m_usedChunks = 0;
    char16_t* m_free = nullptr;
    qsizetype m_room = 0;
    QStringView m_lastKept;
    qsizetype m_chunkSize = 128;
};

// A pattern whose every match begins `lead` code units or fewer before one of the places
// that `places` lists in order, and at least `nearest` before it: tried anchored at those
// starts only, from left to right, it finds what a search from every position finds.
Rule placedRule(const QString& pattern, bool caseInsensitive,
                std::vector<qsizetype> TextFeatures::*places, qsizetype lead, qsizetype nearest,
                Rewrite rewrite, std::function<bool(const TextFeatures&)> mayMatch)
{
    auto anchored = std::make_shared<const CodeUnitPattern>(toPcre(pattern), caseInsensitive, true);
    return {std::move(mayMatch),
            [anchored, places, lead, nearest, rewrite = std::move(rewrite)](
                QStringView text, const TextFeatures& features, const Found& found) {
                qsizetype from = 0; // the first start not tried yet
                CodeUnitPattern::Match match;
                QString replacement;
                for (const qsizetype place : features.*places) {
                    for (qsizetype start = std::max(from, place - lead); start <= place - nearest;
                         ++start) {
                        from = start + 1;
                        if (!anchored->mayStartWith(text[start].unicode()) ||
                            !anchored->find(text, start, match))
                            continue;
                        const qsizetype end = match.end();
                        replacement.truncate(0);
                        rewrite(match, replacement);
                        from =
                            std::max(found(start, end, replacement), end + (end == start ? 1 : 0));
                        start = from - 1;
                    }
                }
            }};
}

// Where a match may begin: the pattern is tried there alone, and when it fails the search
// goes on at `skipTo`, past every other start that would fail the same way.
struct Candidate {
    qsizetype start = 0;
    qsizetype skipTo = 0;
};
using NextCandidate = std::function<std::optional<Candidate>(QStringView text, qsizetype from)>;

// A pattern whose attempts from neighbouring positions would read the same long run again
// (quadratic on a long word), tried only at the candidates `next` finds in one pass.
Rule candidateRule(const QString& pattern, bool caseInsensitive, NextCandidate next,
                   Rewrite rewrite, std::function<bool(const TextFeatures&)> mayMatch)
{
    auto anchored = std::make_shared<const CodeUnitPattern>(toPcre(pattern), caseInsensitive, true);
    FindNext find = [anchored, next = std::move(next)](QStringView text, qsizetype from,
                                                       CodeUnitPattern::Match& match) {
        while (const auto candidate = next(text, from)) {
            if (anchored->find(text, candidate->start, match))
                return true;
            from = candidate->skipTo;
        }
        return false;
    };
    return {std::move(mayMatch), matchesOf(std::move(find), std::move(rewrite))};
}

// A pattern whose every match begins at one of `keys` (or `lead` code units before one, at
// the quote of a JSON key), tried anchored at those places only: one pass of the scan
// instead of a search through the whole text for each rule.
Rule keyedRule(const QString& pattern, std::initializer_list<Keyword> keys, qsizetype lead,
               Rewrite rewrite, std::function<bool(const TextFeatures&)> mayMatch)
{
    auto anchored = std::make_shared<const CodeUnitPattern>(toPcre(pattern), true, true);
    std::bitset<kwCount> wanted;
    for (Keyword k : keys)
        wanted[k] = true;
    return {std::move(mayMatch),
            [anchored, wanted, lead, rewrite = std::move(rewrite)](
                QStringView text, const TextFeatures& features, const Found& found) {
                qsizetype from = 0;
                qsizetype tried = -1;
                CodeUnitPattern::Match match;
                QString replacement;
                for (const Occurrence occurrence : features.occurrences) {
                    const qsizetype start = occurrence.at() - lead;
                    if (!wanted[occurrence.keyword()] || start < from || start == tried)
                        continue;
                    tried = start;
                    if (!anchored->find(text, start, match))
                        continue;
                    const qsizetype end = match.end();
                    replacement.truncate(0);
                    rewrite(match, replacement);
                    from = std::max(found(start, end, replacement), end + (end == start ? 1 : 0));
                }
            }};
}

bool isWordBoundary(QStringView text, qsizetype at)
{
    const bool before = at > 0 && isWordCharacter(text[at - 1].unicode());
    const bool after = at < text.size() && isWordCharacter(text[at].unicode());
    return before != after;
}

bool isEmailLocalCharacter(char16_t c)
{
    return isWordCharacter(c) || c == u'.' || c == u'%' || c == u'+' || c == u'-';
}

// An address begins at the first word boundary of the run of local-part characters before
// an "@". Its domain does not depend on where it begins: when it fails there, every start
// before that "@" fails.
std::optional<Candidate> nextEmailStart(QStringView text, qsizetype from)
{
    for (qsizetype at = text.indexOf(u'@', from); at >= 0; at = text.indexOf(u'@', at + 1)) {
        qsizetype start = at;
        while (start > from && isEmailLocalCharacter(text[start - 1].unicode()))
            --start;
        for (; start < at; ++start)
            if (isWordBoundary(text, start))
                return Candidate{start, at + 1};
    }
    return std::nullopt;
}

bool isSchemeCharacter(char16_t c)
{
    return isAsciiLetter(c) || isDigit(c) || c == u'+' || c == u'-' || c == u'.';
}

// Credentials in a URL: a scheme from the first letter of the run before "://", then
// anything but white space up to an "@". Every "://" before the same "@" or white space
// shares that end, so the stretch after them is read once.
std::optional<Candidate> nextUrlCredentialsStart(QStringView text, qsizetype from)
{
    qsizetype stop = -1;
    qsizetype at = text.indexOf(u"://", from);
    while (at >= 0) {
        if (stop < at + 3) {
            stop = at + 3;
            while (stop < text.size() && text[stop] != u'@' && !isWhiteSpace(text[stop].unicode()))
                ++stop;
        }
        if (stop == at + 3 || stop == text.size() || text[stop] != u'@') {
            at = text.indexOf(u"://", stop);
            continue;
        }
        qsizetype start = at;
        while (start > from && isSchemeCharacter(text[start - 1].unicode()))
            --start;
        while (start < at && !isAsciiLetter(text[start].unicode()))
            ++start;
        if (start < at)
            return Candidate{start, stop + 1};
        at = text.indexOf(u"://", at + 1);
    }
    return std::nullopt;
}

// Secret fields are read by a scanner of their own: their values come in shapes (escaped
// quotes, nested JSON, header lines) that no single pattern reads in linear time.
Rule secretFieldsRule(std::function<bool(const TextFeatures&)> mayMatch)
{
    return {std::move(mayMatch),
            [](QStringView text, const TextFeatures& features, const Found& found) {
                findSecretFields(
                    text, features.secretWords,
                    [&found](qsizetype start, qsizetype end, QString replacement) {
                        return found(start, end, replacement);
                    },
                    found.maskedUntil);
            },
            true};
}

constexpr bool kCaseInsensitive = true;
constexpr bool kCaseSensitive = false;

const QString kPlaceKey =
    QStringLiteral(R"((city|country|region|regionName|state|province|zip|timezone))");
const QString kCountryCodeKey = QStringLiteral(
    R"((countryCode|country_code|countryCodeIso2|country_code_iso2|country_code2|countryIso|)"
    R"(country_iso|countryISO|countryAlpha2|country_alpha2|cc))");
const QString kKeyValue = QStringLiteral(R"(\b\s*[:=]\s*(?!\[REDACTED)([^,\r\n]+))");
const QString kJsonValue = QStringLiteral(R"("\s*:\s*"[^"]+")");

// The words the program logs a tunnel's or a service's state with ("exited with code: 0
// (state: connecting)"): a "state" key with one of them is no place.
bool isConnectionState(QStringView value)
{
    static const QStringList words = {
        QStringLiteral("connected"),    QStringLiteral("connecting"),
        QStringLiteral("disconnected"), QStringLiteral("disconnecting"),
        QStringLiteral("reconnecting"), QStringLiteral("switching"),
        QStringLiteral("idle"),         QStringLiteral("error"),
        QStringLiteral("failed"),       QStringLiteral("unknown"),
        QStringLiteral("starting"),     QStringLiteral("stopping"),
        QStringLiteral("stopped"),      QStringLiteral("running"),
        QStringLiteral("ready"),        QStringLiteral("initializing"),
        QStringLiteral("initialized"),  QStringLiteral("disposed"),
        QStringLiteral("paused"),       QStringLiteral("healthy"),
        QStringLiteral("degraded"),     QStringLiteral("unhealthy"),
        QStringLiteral("uninitialized")};
    const auto wordAt = [value](qsizetype from) {
        qsizetype end = from;
        while (end < value.size() && isWordCharacter(value[end].unicode()))
            ++end;
        return value.sliced(from, end - from);
    };
    QStringView word = wordAt(0);
    // An enumerator written with its type: "ServiceState.uninitialized".
    if (word.size() < value.size() && value[word.size()] == u'.')
        word = wordAt(word.size() + 1);
    return std::any_of(words.begin(), words.end(), [word](const QString& state) {
        return word.compare(state, Qt::CaseInsensitive) == 0;
    });
}

// A place rule whose key is "state" leaves a connection state as it is.
Rewrite keepingConnectionStates(Rewrite rewrite, int valueGroup)
{
    return [rewrite = std::move(rewrite), valueGroup](const CodeUnitPattern::Match& match,
                                                      QString& out) {
        if (match.captured(1).compare(u"state", Qt::CaseInsensitive) == 0 &&
            isConnectionState(match.captured(valueGroup)))
            out += match.captured(0);
        else
            rewrite(match, out);
    };
}

constexpr std::initializer_list<Keyword> kPlaceKeywords = {
    kwCity, kwCountry, kwRegion, kwState, kwProvince, kwZip, kwTimezone};

bool mayHoldSecretKey(const TextFeatures& f)
{
    return f.hasAny({kwToken, kwPass, kwPwd, kwSecret, kwKey, kwAuthorization, kwCookie});
}
bool mayHoldPlaceKey(const TextFeatures& f)
{
    return f.keyAny(kPlaceKeywords);
}
bool mayHoldCountryCodeKey(const TextFeatures& f)
{
    return f.keyAny({kwCountry, kwCc});
}

const std::vector<Rule>& rules()
{
    static const std::vector<Rule> table = [] {
        std::vector<Rule> list;
        // Durations come first: the stretch they hold is kept from the rules below.
        list.push_back(
            keyedRule(QStringLiteral(
                          R"(\b(duration|uptime|elapsed)\b\s*([:=])\s*(\d{1,2}:\d{2}(?::\d{2})?))"),
                      {kwDuration, kwUptime, kwElapsed}, 0,
                      pieces({group(1), group(2), text(" "), group(3)}), [](const TextFeatures& f) {
                          return f.keyAny({kwDuration, kwUptime, kwElapsed});
                      }));
        list.push_back(keyedRule(
            QStringLiteral(R"(Authorization\s*:\s*Bearer\s+[^\s]+)"), {kwAuthorization}, 0,
            pieces({text("Authorization: Bearer [REDACTED_TOKEN]")}),
            [](const TextFeatures& f) { return f.key(kwAuthorization) && f.has(kwBearer); }));
        // A bearer token outside an Authorization header. The token must look like one (a
        // digit or 20 characters) so that prose such as "missing bearer token" stays.
        list.push_back(keyedRule(
            QStringLiteral(R"(\b(Bearer\s+)(?=[\w\-.~+/|]*\d|[\w\-.~+/|]{20})[\w\-.~+/|]+=*)"),
            {kwBearer}, 0, pieces({group(1), text("[REDACTED_TOKEN]")}),
            [](const TextFeatures& f) { return f.has(kwBearer); }));
        list.push_back(secretFieldsRule(mayHoldSecretKey));
        list.push_back(keyedRule(
            QStringLiteral(R"(\b(lat(itude)?|lon(gitude)?|lng)\b\s*[:=]\s*-?\d{1,3}\.\d+)"),
            {kwLat, kwLon, kwLng}, 0, pieces({group(1), text(": [REDACTED_COORD]")}),
            [](const TextFeatures& f) {
                return !f.numberDots.empty() && f.keyAny({kwLat, kwLon, kwLng});
            }));
        list.push_back(candidateRule(QStringLiteral(R"(\b[A-Z0-9._%+-]+@[A-Z0-9.-]+\.[A-Z]{2,}\b)"),
                                     kCaseInsensitive, nextEmailStart,
                                     pieces({text("[REDACTED_EMAIL]")}),
                                     [](const TextFeatures& f) { return f.at && f.dot; }));
        // An address's first "." follows one to three digits.
        list.push_back(placedRule(QStringLiteral(R"(\b(?:\d{1,3}\.){3}\d{1,3}\b)"), kCaseSensitive,
                                  &TextFeatures::numberDots, 3, 1, pieces({text("[REDACTED_IP]")}),
                                  [](const TextFeatures& f) { return f.numberDots.size() >= 3; }));
        // An address's first ":" follows up to four hex digits, and another ":" or a hex digit
        // follows it.
        list.push_back(placedRule(
            QStringLiteral(
                R"(\b(?:(?:[0-9a-f]{1,4}:){3,7}[0-9a-f]{1,4}|[0-9a-f]{0,4}::[0-9a-f:]{0,})\b)"),
            kCaseInsensitive, &TextFeatures::addressColons, 4, 0, pieces({text("[REDACTED_IPv6]")}),
            [](const TextFeatures& f) { return f.ipv6Shape; }));
        list.push_back(candidateRule(
            QStringLiteral(R"(([a-z][a-z0-9+\-.]*://)([^@\s]+)@)"), kCaseInsensitive,
            nextUrlCredentialsStart, pieces({group(1), text("[REDACTED]@")}),
            [](const TextFeatures& f) { return f.at && !f.schemeSeparators.empty(); }));
        // A pair's first "." follows a sign and one to three digits.
        list.push_back(
            placedRule(QStringLiteral(R"(\b-?\d{1,3}\.\d+\s*,\s*-?\d{1,3}\.\d+\b)"), kCaseSensitive,
                       &TextFeatures::numberDots, 4, 1, pieces({text("[REDACTED_COORDS]")}),
                       [](const TextFeatures& f) { return f.comma && f.numberDots.size() >= 2; }));
        list.push_back(keyedRule(QStringLiteral(R"(\bLocation\s*:\s*[^\r\n]+)"), {kwLocation}, 0,
                                 pieces({text("Location: [REDACTED_LOCATION]")}),
                                 [](const TextFeatures& f) { return f.key(kwLocation); }));
        list.push_back(keyedRule(QStringLiteral(R"(\b(location|loc))") + kKeyValue, {kwLoc}, 0,
                                 pieces({group(1), text(": [REDACTED_LOCATION]")}),
                                 [](const TextFeatures& f) { return f.key(kwLoc); }));
        list.push_back(keyedRule(QStringLiteral(R"(\b(Connected\s+to\s+)(?!\[REDACTED)([^\s,;]+))"),
                                 {kwConnected}, 0, pieces({group(1), text("[REDACTED_SERVER]")}),
                                 [](const TextFeatures& f) { return f.has(kwConnected); }));
        list.push_back(
            keyedRule(QStringLiteral(R"(\b(Connecting\s+to\s+)(?!\[REDACTED)([^\s,;]+))"),
                      {kwConnecting}, 0, pieces({group(1), text("[REDACTED_SERVER]")}),
                      [](const TextFeatures& f) { return f.has(kwConnecting); }));
        list.push_back(
            keyedRule(QStringLiteral(R"(\b(server)\b\s*[:=]\s*(?!\[REDACTED)([^\s,;]+))"),
                      {kwServer}, 0, pieces({group(1), text(": [REDACTED_SERVER]")}),
                      [](const TextFeatures& f) { return f.key(kwServer); }));
        list.push_back(
            keyedRule(QStringLiteral(R"(\b)") + kPlaceKey + kKeyValue, kPlaceKeywords, 0,
                      keepingConnectionStates(pieces({group(1), text(": [REDACTED_LOCATION]")}), 2),
                      mayHoldPlaceKey));
        list.push_back(keyedRule(
            u'"' + kPlaceKey + QStringLiteral(R"x("\s*:\s*"([^"]+)")x"), kPlaceKeywords, 1,
            keepingConnectionStates(
                pieces({text("\""), group(1), text("\": \"[REDACTED_LOCATION]\"")}), 2),
            [](const TextFeatures& f) { return f.quote && mayHoldPlaceKey(f); }));
        list.push_back(keyedRule(
            QStringLiteral(R"(\b)") + kCountryCodeKey + kKeyValue, {kwCountry, kwCc}, 0,
            pieces({group(1), text(": [REDACTED_COUNTRY_CODE]")}), mayHoldCountryCodeKey));
        list.push_back(
            keyedRule(u'"' + kCountryCodeKey + kJsonValue, {kwCountry, kwCc}, 1,
                      pieces({text("\""), group(1), text("\": \"[REDACTED_COUNTRY_CODE]\"")}),
                      [](const TextFeatures& f) { return f.quote && mayHoldCountryCodeKey(f); }));
        // A scheme of four to eight letters before "://".
        list.push_back(placedRule(
            QStringLiteral(R"url((?:https?|velmovpn|velmo)://[^\s\)"]+)url"), kCaseInsensitive,
            &TextFeatures::schemeSeparators, 8, 4,
            [](const CodeUnitPattern::Match& match, QString& out) {
                out += redactUrlParameters(match.captured(0));
            },
            [](const TextFeatures& f) { return !f.schemeSeparators.empty(); }));
        return list;
    }();
    return table;
}

// Broken surrogate halves become replacement characters, so every line is valid UTF-16 and
// reaches the files as valid UTF-8.
void repairSurrogates(QString& text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (!text[i].isSurrogate())
            continue;
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            ++i;
        else
            text[i] = QChar::ReplacementCharacter;
    }
}

// The working lists of a redaction, kept on the thread from one call to the next: a log line
// then allocates nothing but its result, and a large text does not take fresh pages from the
// system for them on every call. What a very large text left behind is given back.
struct RedactionBuffers {
    static constexpr std::size_t kMostKeptBytes = 8 * 1024 * 1024;

    TextFeatures features;
    Rewrites::Buffers rewrites;

    class Lease {
    public:
        // A redaction inside another on the same thread gets buffers of its own.
        Lease() : m_buffers(std::move(kept()))
        {
            if (!m_buffers)
                m_buffers = std::make_unique<RedactionBuffers>();
        }
        ~Lease()
        {
            if (!kept() &&
                m_buffers->features.heldBytes() + m_buffers->rewrites.heldBytes() <= kMostKeptBytes)
                kept() = std::move(m_buffers);
        }
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;
        RedactionBuffers* operator->() const { return m_buffers.get(); }

    private:
        static std::unique_ptr<RedactionBuffers>& kept()
        {
            thread_local std::unique_ptr<RedactionBuffers> buffers;
            return buffers;
        }
        std::unique_ptr<RedactionBuffers> m_buffers;
    };
};

} // namespace

QString LogRedactor::sanitize(const QString& input)
{
    if (input.isEmpty())
        return input;
    RedactionBuffers::Lease buffers;
    QString text = input;
    TextFeatures& features = buffers->features;
    scanInto(text, features);
    if (features.surrogates)
        repairSurrogates(text);
    Rewrites rewrites(text, buffers->rewrites);
    for (const Rule& current : rules()) {
        if (!current.mayMatch(features))
            continue;
        current.find(text, features,
                     {[&](qsizetype start, qsizetype end, QStringView replacement) {
                          return rewrites.add(current, start, end, replacement);
                      },
                      [&](qsizetype at) { return rewrites.maskedUntil(at); }});
        rewrites.finishRule();
    }
    return rewrites.isEmpty() ? text : rewrites.joined();
}

} // namespace velmo
