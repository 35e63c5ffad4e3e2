#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace velmo {

// The plural categories of the Unicode plural rules, for whole numbers only.
enum class PluralCategory { zero, one, two, few, many, other };

// The categories a language's counted texts give, in the order the language files list
// them; the last one is the form of every number no other category takes. Empty for a
// language without rules. Shared with the generator, so it needs nothing but the library.
std::span<const PluralCategory> pluralCategoriesOf(std::string_view language);

// The category of a whole number in a language (negative numbers count by their size).
PluralCategory pluralCategoryOf(std::string_view language, std::int64_t count);

// True when the category holds exactly one number in the language ("one" in English is
// only 1, in Russian also 21), so its text may leave the count out and spell it instead.
bool pluralCategoryIsSingleNumber(std::string_view language, PluralCategory category);

// "zero", "one", "two", "few", "many", "other".
std::string_view pluralCategoryName(PluralCategory category);

} // namespace velmo
