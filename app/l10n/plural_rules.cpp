/*
 * Maps a language code to one of a few whole-number plural rules, and every public function
 * switches on that rule. Adding a language therefore needs one more line in ruleOf, and a new rule
 * needs a case in each switch. A language without a rule gives no categories and always "other".
 */
#include "l10n/plural_rules.h"

#include <array>

namespace velmo {

namespace {

using P = PluralCategory;

// zeroOrOneOther shares the categories of oneOther and differs only in putting 0 into "one".
enum class Rule { oneOther, zeroOrOneOther, slavic, arabic, none };

constexpr std::array kOneOther{P::one, P::other};
// No "other" here: for whole numbers "many" is the last, catch-all Russian form.
constexpr std::array kSlavic{P::one, P::few, P::many};
constexpr std::array kArabic{P::zero, P::one, P::two, P::few, P::many, P::other};

Rule ruleOf(std::string_view language)
{
    if (language == "en" || language == "de" || language == "es")
        return Rule::oneOther;
    if (language == "fr")
        return Rule::zeroOrOneOther;
    if (language == "ru")
        return Rule::slavic;
    if (language == "ar")
        return Rule::arabic;
    return Rule::none;
}

} // namespace

std::span<const PluralCategory> pluralCategoriesOf(std::string_view language)
{
    switch (ruleOf(language)) {
    case Rule::oneOther:
    case Rule::zeroOrOneOther:
        return kOneOther;
    case Rule::slavic:
        return kSlavic;
    case Rule::arabic:
        return kArabic;
    case Rule::none:
        break;
    }
    return {};
}

PluralCategory pluralCategoryOf(std::string_view language, std::int64_t count)
{
    // Unsigned, so that the smallest 64-bit number has a size too.
    const std::uint64_t n =
        count < 0 ? std::uint64_t(0) - static_cast<std::uint64_t>(count) : std::uint64_t(count);
    const std::uint64_t lastDigit = n % 10;
    const std::uint64_t lastTwo = n % 100;
    switch (ruleOf(language)) {
    case Rule::oneOther:
        return n == 1 ? P::one : P::other;
    case Rule::zeroOrOneOther:
        return n <= 1 ? P::one : P::other;
    case Rule::slavic:
        // Worked: 21 has last digit 1 and last two 21, so one; 11 is many; 22 is few; 12 is many;
        // 5 is many.
        if (lastDigit == 1 && lastTwo != 11)
            return P::one;
        if (lastDigit >= 2 && lastDigit <= 4 && (lastTwo < 12 || lastTwo > 14))
            return P::few;
        return P::many;
    case Rule::arabic:
        if (n <= 2)
            return n == 0 ? P::zero : n == 1 ? P::one : P::two;
        // Worked: 103 has last two 3, so few; 111 has last two 11, so many; 100 has last two 0, so
        // other.
        if (lastTwo >= 3 && lastTwo <= 10)
            return P::few;
        if (lastTwo >= 11)
            return P::many;
        return P::other;
    case Rule::none:
        break;
    }
    return P::other;
}

bool pluralCategoryIsSingleNumber(std::string_view language, PluralCategory category)
{
    switch (ruleOf(language)) {
    case Rule::oneOther:
        return category == P::one;
    case Rule::arabic:
        return category == P::zero || category == P::one || category == P::two;
    // French "one" holds both 0 and 1, and Russian "one" holds 1, 21, 31 and more, so neither
    // spells a single number.
    case Rule::zeroOrOneOther:
    case Rule::slavic:
    case Rule::none:
        break;
    }
    return false;
}

std::string_view pluralCategoryName(PluralCategory category)
{
    switch (category) {
    case P::zero:
        return "zero";
    case P::one:
        return "one";
    case P::two:
        return "two";
    case P::few:
        return "few";
    case P::many:
        return "many";
    case P::other:
        break;
    }
    return "other";
}

} // namespace velmo
