/*
 * Checks that the TAP error patterns match only lower-cased text, ignore unrelated failures such
 * as auth_failed, and number 28.
 */
#include "core/services/vpn/tap/tap_adapter_error_patterns.h"

#include <gtest/gtest.h>

namespace velmo {
namespace {

TEST(TapAdapterErrorPatternsTest, MatchesLowerCasedTextOnly)
{
    const QString line = "Cannot open TUN/TAP dev /dev/net/tun: No such device (errno=19)";
    EXPECT_TRUE(TapAdapterErrorPatterns::matchesErrorMessage(line.toLower()));
    // The mixed-case original does not match, so callers must lower-case first.
    EXPECT_FALSE(TapAdapterErrorPatterns::matchesErrorMessage(line));
    EXPECT_FALSE(TapAdapterErrorPatterns::matchesErrorMessage("auth_failed"));
    EXPECT_EQ(TapAdapterErrorPatterns::patterns().size(), 28);
}

} // namespace
} // namespace velmo
