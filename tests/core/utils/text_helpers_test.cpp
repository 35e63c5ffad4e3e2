/*
 * Tests two text helpers. One repairs text whose UTF-8 bytes were read as Latin-1. The other
 * reduces a deep link to its target without user info, query or fragment, for analytics.
 */
#include "core/utils/deep_link_sanitizer.h"
#include "core/utils/text_encoding_utils.h"
#include "support/qt_printers.h"

#include <gtest/gtest.h>

namespace velmo {
namespace {

TEST(TextEncodingUtils, RepairsUtf8ReadAsLatin1AndLeavesOtherTextAlone)
{
    // Text is repaired only when its characters map back to Latin-1 bytes that form valid UTF-8.
    // Correct text and empty text pass through unchanged.
    const std::pair<QString, QString> cases[] = {
        {QString::fromLatin1(QByteArray("Z\xC3\xBCrich")), "Zürich"},
        {QString::fromLatin1(QByteArray("S\xC3\xA3o Paulo")), "São Paulo"},
        {"Zürich", "Zürich"},
        {"", ""},
        {"ZÃ¼rich €", "ZÃ¼rich €"}, // the euro sign has no Latin-1 byte
    };
    for (const auto& [input, output] : cases)
        EXPECT_EQ(TextEncodingUtils::repairUtf8Mojibake(input), output) << input.toStdString();
}

TEST(DeepLinkSanitizer, KeepsTheTargetWithoutQueryAndFragment)
{
    // User info, query and fragment are removed and the host is lowercased. Relative paths keep
    // their leading space, blank input gives an empty result, and a link that cannot be parsed
    // gives "invalid".
    const std::pair<QString, QString> cases[] = {
        {"velmo://promo/summer?c=1#x", "velmo://promo/summer"},
        {"https://user:pw@Example.com:8443/a/b?token=1", "https://example.com:8443/a/b"},
        {"/settings?tab=2", "/settings"},
        {" /help#faq", " /help"},
        {"   ", ""},
        {"https://exa mple.com:port/", "invalid"},
    };
    for (const auto& [link, target] : cases)
        EXPECT_EQ(DeepLinkSanitizer::analyticsTarget(link), target) << link.toStdString();
}

} // namespace
} // namespace velmo
