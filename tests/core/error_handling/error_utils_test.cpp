/*
 * Checks that ErrorUtils::validateNotEmpty rejects null, all-space and whitespace-only strings
 * with a ValidationException. The exception carries EMPTY_VALUE, the given field name and the
 * rejected value unchanged. A value with text inside padding is accepted.
 */
#include "core/error_handling/error_utils.h"
#include "core/exceptions/app_exceptions.h"
#include "support/qt_printers.h"

#include <gtest/gtest.h>

namespace velmo {
namespace {

TEST(ErrorUtils, ValidateNotEmptyRejectsBlankValues)
{
    for (const QString& blank : {QString(), QString("   "), QString("\t\n")}) {
        try {
            ErrorUtils::validateNotEmpty(blank, "preference key");
            ADD_FAILURE() << "no failure for a blank value";
        } catch (const ValidationException& e) {
            EXPECT_EQ(e.message(), "Field cannot be empty");
            EXPECT_EQ(e.code(), "EMPTY_VALUE");
            EXPECT_EQ(e.fieldName(), "preference key");
            EXPECT_EQ(e.value(), blank);
        }
    }
    EXPECT_NO_THROW(ErrorUtils::validateNotEmpty(" a ", "preference key"));
}

} // namespace
} // namespace velmo
