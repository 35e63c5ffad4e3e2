/*
 * Tests the mapping from a language code to a flag icon path. English, Arabic and Russian get
 * their own flags, while unmapped codes such as "pt" or an empty code fall back to the US flag.
 */
#include "core/utils/language_flag.h"

#include <gtest/gtest.h>

namespace velmo {
namespace {

TEST(LanguageFlag, EachLanguageHasItsFlagAndOthersTheEnglishOne)
{
    EXPECT_EQ(LanguageFlag::assetPath("en"), "assets/icons/flag_us.svg");
    EXPECT_EQ(LanguageFlag::assetPath("ar"), "assets/icons/flag_sa.svg");
    EXPECT_EQ(LanguageFlag::assetPath("ru"), "assets/icons/flag_ru.svg");
    EXPECT_EQ(LanguageFlag::assetPath("pt"), "assets/icons/flag_us.svg");
    EXPECT_EQ(LanguageFlag::assetPath(""), "assets/icons/flag_us.svg");
}

} // namespace
} // namespace velmo
