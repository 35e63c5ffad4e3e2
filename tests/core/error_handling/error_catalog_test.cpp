/*
 * Checks how ErrorCatalog turns an application exception into a code and a user-facing string.
 * codeFor prefers the exception's own non-empty code and otherwise falls back to a code fixed by
 * the exception's kind. formatForUser appends that code in brackets to the user message, and
 * withGenericCode does the same for a caller's own text and a named catalog constant. One case
 * first runs a raw StateError through ErrorHandler::handleException, as a screen does, so the
 * bracketed code comes from that classification.
 */
#include "core/error_handling/error_catalog.h"
#include "core/error_handling/error_handler.h"
#include "core/exceptions/platform_errors.h"
#include "support/qt_printers.h"

#include <gtest/gtest.h>

#include <memory>

using namespace std::chrono_literals;

namespace velmo {
namespace {

TEST(ErrorCatalog, OwnCodeWinsElseTheCodeOfTheKind)
{
    // Each pair is an exception and the code codeFor must give. Connectivity and timeout kinds
    // share the fallback #005 and VPN failures fall back to #004. Authentication, validation,
    // cache, base and already-active failures fall back to #002.
    const std::pair<std::shared_ptr<AppException>, QString> cases[] = {
        {std::make_shared<ConnectivityException>("Login: refused", "SOCKET_ERROR"), "SOCKET_ERROR"},
        {std::make_shared<ConnectivityException>("Login: refused", std::nullopt), "#005"},
        // An empty code counts as none.
        {std::make_shared<ConnectivityException>("Login: refused", ""), "#005"},
        {std::make_shared<TimeoutException>("Fetch: Operation timed out", 45s, "TIMEOUT"),
         "TIMEOUT"},
        {std::make_shared<TimeoutException>("Fetch: slow"), "#005"},
        // An API failure always carries its own code.
        {std::make_shared<ApiException>("Fetch: HTTP error"), "HTTP_ERROR"},
        {std::make_shared<VpnConnectionException>("Connect: refused", "VPN_PERMISSION_DENIED"),
         "VPN_PERMISSION_DENIED"},
        {std::make_shared<VpnConnectionException>("Connect: refused", std::nullopt), "#004"},
        {std::make_shared<AuthenticationException>("Login: expired", std::nullopt), "#002"},
        {std::make_shared<AuthenticationException>("Login: expired", "AUTH_EXPIRED"),
         "AUTH_EXPIRED"},
        {std::make_shared<ValidationException>("Bad key", std::nullopt, "key"), "#002"},
        {std::make_shared<CacheException>("Write failed", std::nullopt, "write"), "#002"},
        {std::make_shared<AppExceptionImpl>("Save: closed", "STATE_ERROR"), "STATE_ERROR"},
        {std::make_shared<AppExceptionImpl>("Save: closed", std::nullopt), "#002"},
        {std::make_shared<ActionAlreadyActiveException>("connect", "Connect runs"), "#002"},
        {std::make_shared<OperationConflictException>("Switch holds the lock"),
         "OPERATION_CONFLICT"},
    };
    // The technical details are streamed on a mismatch so the output names the failing case.
    for (const auto& [exception, code] : cases)
        EXPECT_EQ(ErrorCatalog::codeFor(*exception), code)
            << exception->technicalDetails().toStdString();
}

TEST(ErrorCatalog, FormatForUserIsTheUserMessageAndTheCode)
{
    EXPECT_EQ(ErrorCatalog::formatForUser(ConnectivityException("Login: refused", "SOCKET_ERROR")),
              "Network connection failed. Please check your internet connection. [SOCKET_ERROR]");
    EXPECT_EQ(ErrorCatalog::formatForUser(ConnectivityException("Login: refused", std::nullopt)),
              "Network connection failed. Please check your internet connection. [#005]");
    EXPECT_EQ(ErrorCatalog::formatForUser(VpnConnectionException("Connect: down", std::nullopt)),
              "Failed to connect to VPN server. Please try again. [#004]");
    // Only the suffix is pinned, since this test does not fix the already-active failure's user
    // message.
    EXPECT_TRUE(ErrorCatalog::formatForUser(ActionAlreadyActiveException("connect", "busy"))
                    .endsWith(" [#002]"));

    // The logs screen's road: a raw failure, classified, then shown with its code.
    const auto converted = ErrorHandler::handleException(
        std::make_exception_ptr(StateError("log file is closed")), "Clear logs");
    // STATE_ERROR comes from the handler's classification of StateError, not from the catalog's
    // #002 fallback for the base kind.
    EXPECT_EQ(ErrorCatalog::formatForUser(*converted), converted->userMessage() + " [STATE_ERROR]");
    // The raw failure text stays in the technical details and never reaches the user string.
    EXPECT_FALSE(ErrorCatalog::formatForUser(*converted).contains("log file is closed"));
}

TEST(ErrorCatalog, WithGenericCodeAppendsTheCode)
{
    EXPECT_EQ(ErrorCatalog::withGenericCode("Could not refresh the servers",
                                            ErrorCatalog::serverListRefreshCode),
              "Could not refresh the servers [#006]");
    // An empty message still gets the separating space, so the result is just " [#010]".
    EXPECT_EQ(ErrorCatalog::withGenericCode("", ErrorCatalog::settingsFailedCode), " [#010]");
}

} // namespace
} // namespace velmo
