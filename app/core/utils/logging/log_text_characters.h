#pragma once

namespace velmo::LogTextCharacters {

// Character classes of the redaction rules, code unit by code unit, as ECMAScript patterns
// outside Unicode mode read them: \d, \w and \s.

inline bool isDigit(char16_t c)
{
    return c >= u'0' && c <= u'9';
}

inline bool isAsciiLetter(char16_t c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

inline bool isHexDigit(char16_t c)
{
    return isDigit(c) || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

// The scans ask these of every code unit: one look-up in a bit set of ASCII.
inline bool isWordCharacter(char16_t c)
{
    // 0-9 and _ A-Z a-z.
    constexpr unsigned long long kLow = 0x03FF000000000000ULL;
    constexpr unsigned long long kHigh = 0x07FFFFFE87FFFFFEULL;
    return c < 0x80 && (((c < 0x40 ? kLow : kHigh) >> (c & 63)) & 1);
}

inline bool isWhiteSpace(char16_t c)
{
    if (c < 0xA0)
        return c == 0x20 || (c >= 0x09 && c <= 0x0D);
    return c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 ||
           c == 0x202F || c == 0x205F || c == 0x3000 || c == 0xFEFF;
}

inline char16_t lowerAscii(char16_t c)
{
    return (c >= u'A' && c <= u'Z') ? char16_t(c | 0x20) : c;
}

} // namespace velmo::LogTextCharacters
