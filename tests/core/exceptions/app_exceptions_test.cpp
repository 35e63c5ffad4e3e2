/*
 * Checks how the application exception types render themselves: the technicalDetails line, the
 * userMessage for people, what(), toString() and what log() writes. technicalDetails is built as
 * "[TypeName]", then "[code]" when a code is present, then the message, then " | Original: ..."
 * for a wrapped error, then each type's own fields. Tables of constructed exceptions are compared
 * with expected strings, and a LogCapture records the single entry that log() writes.
 */
#include "core/exceptions/app_exceptions.h"
#include "support/capture.h"
#include "support/qt_printers.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace velmo {
namespace {

TEST(AppException, TechnicalDetailsOfTheKernelMembers)
{
    // Codes that are not passed in come from the type: SERVICE_ERROR here, INIT_TIMEOUT with a
    // fixed message for initialization, OPERATION_CONFLICT below.
    EXPECT_EQ(ServiceException("Service registry not initialized").technicalDetails(),
              "[ServiceException] [SERVICE_ERROR] Service registry not initialized");
    EXPECT_EQ(ServiceInitializationException("TapAdapterService").technicalDetails(),
              "[ServiceInitializationException] [INIT_TIMEOUT] Service initialization timeout | "
              "Service: TapAdapterService");
    // A TimeoutException given no code argument prints no code bracket at all.
    EXPECT_EQ(TimeoutException("Operation timed out", 45s).technicalDetails(),
              "[TimeoutException] Operation timed out | Timeout: 45s");
    // The timeout prints in whole seconds, so 1500ms is cut down to 1s rather than rounded up to
    // 2s.
    EXPECT_EQ(TimeoutException("x", 1500ms).technicalDetails(),
              "[TimeoutException] x | Timeout: 1s");
    // A code of nullopt drops the bracket, but an empty QString code keeps an empty "[]".
    EXPECT_EQ(TimeoutException("x", std::nullopt, QString()).technicalDetails(),
              "[TimeoutException] [] x");
    EXPECT_EQ(OperationConflictException("busy").technicalDetails(),
              "[OperationConflictException] [OPERATION_CONFLICT] busy");
}

TEST(AppException, CarriesTheOriginalErrorTextAndServesWhat)
{
    // OriginalError::from keeps the what() text of the exception the pointer holds; "refused"
    // reappears after "Original:".
    const auto original =
        OriginalError::from(std::make_exception_ptr(std::runtime_error("refused")));
    TimeoutException e("Login: Operation timed out", 45s, QString("TIMEOUT"), original);
    // The Original part comes before the type's own Timeout field.
    EXPECT_EQ(e.technicalDetails(), "[TimeoutException] [TIMEOUT] Login: Operation timed out | "
                                    "Original: refused | Timeout: 45s");
    // what() returns a C string, so it is compared as one against the details converted to
    // std::string.
    EXPECT_STREQ(e.what(), e.technicalDetails().toStdString().c_str());
    EXPECT_EQ(e.toString(), e.technicalDetails());
    EXPECT_EQ(e.userMessage(), "Request timed out. Please try again.");
}

TEST(AppException, TechnicalDetailsOfEachKind)
{
    const auto original = OriginalError::from(std::make_exception_ptr(std::runtime_error("raw")));
    struct Case {
        QString details;
        QString expected;
    };
    // Each row builds its exception in place and keeps only its details text, so one loop compares
    // them all. ValidationException prints Value only when one is given, and with a wrapped error
    // Original comes before Field.
    const Case cases[] = {
        {AppExceptionImpl("Plain", std::nullopt).technicalDetails(), "[AppExceptionImpl] Plain"},
        {AppExceptionImpl("Empty code", QString()).technicalDetails(),
         "[AppExceptionImpl] [] Empty code"},
        {ApiException("Login: HTTP error", original).technicalDetails(),
         "[ApiException] [HTTP_ERROR] Login: HTTP error | Original: raw"},
        {ConnectivityException("Login: Connection refused", QString("SOCKET_ERROR"))
             .technicalDetails(),
         "[ConnectivityException] [SOCKET_ERROR] Login: Connection refused"},
        {AuthenticationException("Expired", QString("AUTH_EXPIRED")).technicalDetails(),
         "[AuthenticationException] [AUTH_EXPIRED] Expired"},
        {VpnConnectionException("Down", std::nullopt).technicalDetails(),
         "[VpnConnectionException] Down"},
        {ValidationException("Bad", QString("ARGUMENT_ERROR"), "port", QString("70000"))
             .technicalDetails(),
         "[ValidationException] [ARGUMENT_ERROR] Bad | Field: port | Value: 70000"},
        {ValidationException("Bad", QString("FORMAT_ERROR"), "data_format", std::nullopt, original)
             .technicalDetails(),
         "[ValidationException] [FORMAT_ERROR] Bad | Original: raw | Field: data_format"},
        {CacheException("Not ready", QString("SERVICE_NOT_INITIALIZED"), QString("getCachedFile"))
             .technicalDetails(),
         "[CacheException] [SERVICE_NOT_INITIALIZED] Not ready | Operation: getCachedFile"},
        {CacheException("Failed", QString("X"), std::nullopt).technicalDetails(),
         "[CacheException] [X] Failed"},
        {ActionAlreadyActiveException("load_servers", "Server list loading already in progress")
             .technicalDetails(),
         "[ActionAlreadyActiveException] Server list loading already in progress | Action: "
         "load_servers"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.details, c.expected);
}

TEST(AppException, UserMessagesByKind)
{
    EXPECT_EQ(ConnectivityException("x", std::nullopt).userMessage(),
              "Network connection failed. Please check your internet connection.");
    EXPECT_EQ(AuthenticationException("x", std::nullopt).userMessage(),
              "Authentication failed. Please check your credentials.");
    EXPECT_EQ(VpnConnectionException("x", std::nullopt).userMessage(),
              "Failed to connect to VPN server. Please try again.");
    // ValidationException puts its own message after "Invalid input: "; the other kinds give fixed
    // texts whatever message they hold.
    EXPECT_EQ(
        ValidationException("Field cannot be empty", QString("EMPTY_VALUE"), "key").userMessage(),
        "Invalid input: Field cannot be empty");
    EXPECT_EQ(CacheException("x", std::nullopt, std::nullopt).userMessage(),
              "Cache operation failed. Data may not be up to date.");
    EXPECT_EQ(ActionAlreadyActiveException("load_servers", "x").userMessage(),
              "Operation already in progress. Please wait.");
    // The base type and ApiException only have to give some non-empty message.
    EXPECT_FALSE(AppExceptionImpl("x", std::nullopt).userMessage().isEmpty());
    EXPECT_FALSE(ApiException("x").userMessage().isEmpty());
    // An ApiException built without a code takes HTTP_ERROR.
    EXPECT_EQ(ApiException("x").code(), "HTTP_ERROR");
}

TEST(AppException, LogWritesTheDetailsWithTheOriginalErrorAndStackTrace)
{
    test::LogCapture log;
    const auto original = OriginalError::from(std::make_exception_ptr(std::runtime_error("raw")));
    CacheException("Failed", QString("X"), QString("clearCache"), original, QString("where"))
        .log("cache_management");

    // log() writes exactly one entry, at error level and under the category passed in.
    ASSERT_EQ(log.entries().size(), 1u);
    const auto& entry = log.entries().front();
    EXPECT_EQ(entry.level, LogLevel::error);
    EXPECT_EQ(entry.category, "cache_management");
    EXPECT_EQ(entry.message, "[CacheException] [X] Failed | Original: raw | Operation: clearCache");
    // The original error's text and the stack trace string go into their own fields, apart from
    // the message.
    EXPECT_EQ(entry.error, QString("raw"));
    EXPECT_EQ(entry.stackTrace, QString("where"));
}

} // namespace
} // namespace velmo
