/*
 * Wraps the 16-bit PCRE2 library so QString text is matched one UTF-16 code unit at a time. The
 * constructor compiles the pattern, tries JIT compilation, and compiles an unanchored copy a
 * second time to learn which code units can begin a match; mayStartWith checks that set. find runs
 * either the JIT or the interpreted matcher into a per-thread match block and points a Match at
 * its offset vector. A Match therefore reads its group offsets lazily, and the next search on the
 * same thread overwrites them.
 */
#include "core/utils/logging/code_unit_pattern.h"

// Must be defined before pcre2.h to select the 16-bit API, whose code units match QString's UTF-16
// storage.
#define PCRE2_CODE_UNIT_WIDTH 16
#include <pcre2.h>

#include <algorithm>
#include <array>
#include <optional>
#include <stdexcept>

namespace velmo {

namespace {

// Offset pairs for the whole match and up to 15 groups.
constexpr uint32_t kMaxGroups = 16;

// One match block per thread, shared by every pattern: searches never overlap on a thread.
pcre2_match_data* matchData()
{
    // Created once per thread on first use and freed when that thread ends.
    thread_local std::unique_ptr<pcre2_match_data, decltype(&pcre2_match_data_free)> data(
        pcre2_match_data_create(kMaxGroups, nullptr), &pcre2_match_data_free);
    return data.get();
}

// The code units a match may begin with, as PCRE2 works them out for an unanchored pattern
// (it does not for an anchored one): a bit for each below 255, bit 255 for 255 and above.
struct FirstCodeUnits {
    // 256 bits in 32 bytes, one per code unit value from 0 to 255.
    std::array<uint8_t, 32> bits{};

    bool has(char16_t c) const
    {
        // For example, 'a' (97) tests bit 1 of byte 12, and U+263A is clamped to 255 and tests bit
        // 7 of byte 31.
        const unsigned unit = c > 255 ? 255u : unsigned(c);
        return (bits[unit / 8] & (1u << (unit % 8))) != 0;
    }
};

std::optional<FirstCodeUnits> firstCodeUnitsOf(const QString& pattern, bool caseInsensitive)
{
    int error = 0;
    PCRE2_SIZE errorOffset = 0;
    // A second compilation used only to read pattern information, freed on return.
    std::unique_ptr<pcre2_code, decltype(&pcre2_code_free)> code(
        pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.utf16()), PCRE2_SIZE(pattern.size()),
                      caseInsensitive ? PCRE2_CASELESS : 0, &error, &errorOffset, nullptr),
        &pcre2_code_free);
    uint32_t type = 0;
    // Type 1 is a single known first code unit; other types fall through to the bitmap, and no
    // bitmap means any unit may begin a match.
    if (!code || pcre2_pattern_info(code.get(), PCRE2_INFO_FIRSTCODETYPE, &type) != 0)
        return std::nullopt;
    FirstCodeUnits first;
    if (type == 1) {
        uint32_t unit = 0;
        pcre2_pattern_info(code.get(), PCRE2_INFO_FIRSTCODEUNIT, &unit);
        // A caseless letter may begin in either case, and beyond ASCII in forms not worked
        // out here.
        if (caseInsensitive && unit >= 0x80)
            return std::nullopt;
        // For example, a caseless 'K' (0x4B) sets bits for 0x4B and 0x6B; a case-sensitive unit is
        // simply set twice.
        for (uint32_t c : {unit, caseInsensitive && unit >= u'A' && unit <= u'Z'   ? unit | 0x20
                                 : caseInsensitive && unit >= u'a' && unit <= u'z' ? unit & ~0x20u
                                                                                   : unit}) {
            // Every unit at or above 255 shares bit 255, as has() expects.
            const uint32_t bit = std::min<uint32_t>(c, 255);
            first.bits[bit / 8] |= uint8_t(1u << (bit % 8));
        }
        return first;
    }
    const uint8_t* bitmap = nullptr;
    if (pcre2_pattern_info(code.get(), PCRE2_INFO_FIRSTBITMAP, &bitmap) != 0 || !bitmap)
        return std::nullopt;
    // Copies the 32 bytes of PCRE2's 256-bit start table.
    std::copy_n(bitmap, first.bits.size(), first.bits.begin());
    return first;
}

} // namespace

struct CodeUnitPattern::Compiled {
    pcre2_code* code = nullptr;
    bool jit = false;
    std::optional<FirstCodeUnits> first; // none when any code unit may begin a match
    // pcre2_code_free ignores null, so a Compiled left empty by a failed compile is still
    // destroyed correctly.
    ~Compiled() { pcre2_code_free(code); }
};

CodeUnitPattern::CodeUnitPattern(const QString& pattern, bool caseInsensitive, bool anchored)
    : m_compiled(std::make_unique<Compiled>())
{
    int error = 0;
    PCRE2_SIZE errorOffset = 0;
    m_compiled->code =
        pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.utf16()), PCRE2_SIZE(pattern.size()),
                      (caseInsensitive ? PCRE2_CASELESS : 0) | (anchored ? PCRE2_ANCHORED : 0),
                      &error, &errorOffset, nullptr);
    // Only the pattern text is reported; PCRE2's error code and offset are not included.
    if (!m_compiled->code)
        throw std::invalid_argument("invalid pattern: " + pattern.toStdString());
    // If JIT compilation fails, find falls back to pcre2_match rather than treating it as an
    // error.
    m_compiled->jit = pcre2_jit_compile(m_compiled->code, PCRE2_JIT_COMPLETE) == 0;
    // The anchored flag is not passed on, so the set describes where the unanchored pattern could
    // begin.
    m_compiled->first = firstCodeUnitsOf(pattern, caseInsensitive);
}

bool CodeUnitPattern::mayStartWith(char16_t c) const
{
    // With no known set, every code unit is treated as a possible start.
    return !m_compiled->first || m_compiled->first->has(c);
}

CodeUnitPattern::~CodeUnitPattern() = default;
// A moved-from pattern holds no Compiled and must not be searched.
CodeUnitPattern::CodeUnitPattern(CodeUnitPattern&&) noexcept = default;

bool CodeUnitPattern::find(QStringView subject, qsizetype from, Match& match) const
{
    pcre2_match_data* data = matchData();
    const auto text = reinterpret_cast<PCRE2_SPTR>(subject.utf16());
    const auto length = PCRE2_SIZE(subject.size());
    // Both matchers begin at `from` with no extra options; a search is anchored only when the
    // pattern was compiled anchored.
    const int result =
        m_compiled->jit
            ? pcre2_jit_match(m_compiled->code, text, length, PCRE2_SIZE(from), 0, data, nullptr)
            : pcre2_match(m_compiled->code, text, length, PCRE2_SIZE(from), 0, data, nullptr);
    // Negative results cover no match and errors, and zero means the offsets did not fit the
    // block; all of them are reported as no match.
    if (result <= 0)
        return false;
    match.m_subject = subject;
    // Points into this thread's match block instead of copying the offsets.
    match.m_offsets = pcre2_get_ovector_pointer(data);
    match.m_groups = result;
    return true;
}

qsizetype CodeUnitPattern::Match::start(int group) const
{
    // Groups at or beyond the returned count, which is the highest group that matched plus one,
    // give -1.
    return group < m_groups ? qsizetype(m_offsets[2 * group]) : -1;
}

qsizetype CodeUnitPattern::Match::end(int group) const
{
    return group < m_groups ? qsizetype(m_offsets[2 * group + 1]) : -1;
}

QStringView CodeUnitPattern::Match::captured(int group) const
{
    // PCRE2_UNSET marks a group within that count that took no part in the match.
    if (group >= m_groups || m_offsets[2 * group] == PCRE2_UNSET)
        return {};
    return m_subject.mid(qsizetype(m_offsets[2 * group]),
                         qsizetype(m_offsets[2 * group + 1] - m_offsets[2 * group]));
}

} // namespace velmo
