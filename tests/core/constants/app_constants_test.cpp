/*
 * Checks flag URLs: a two-letter code is trimmed and lowercased into its image name, while
 * anything else yields nothing from flagUrlForCountryCode and the xx image from getFlagUrl.
 */
#include "core/constants/app_constants.h"
#include "support/qt_printers.h"

#include <gtest/gtest.h>

namespace velmo {
namespace {

TEST(AppConstants, FlagUrlOnlyForTwoLetterCodes)
{
    const QString base = AppConstants::webBase() + "/images/flags/";
    EXPECT_EQ(AppConstants::flagUrlForCountryCode(QString(" DE ")), base + "de.png");
    for (const auto& code :
         {std::optional<QString>("xx"), std::optional<QString>("deu"), std::optional<QString>("d1"),
          std::optional<QString>(""), std::optional<QString>()}) {
        EXPECT_EQ(AppConstants::flagUrlForCountryCode(code), std::nullopt);
        // "xx" itself is refused by flagUrlForCountryCode, yet getFlagUrl still falls back to that
        // image.
        EXPECT_EQ(AppConstants::getFlagUrl(code), base + "xx.png");
    }
    EXPECT_EQ(AppConstants::getFlagUrl(QString("fr")), base + "fr.png");
}

} // namespace
} // namespace velmo
