/*
 * Turns any thrown value into a member of the AppException family and can log it. convert rethrows
 * the exception_ptr, picks a family member from the caught type and prefixes the context label to
 * the message. handleException returns that result, and logFailure also logs it under a category.
 * initialize installs hooks that send uncaught and framework failures through convert, with a
 * fixed label and the reporting place as stack trace. Catch order decides the kind: family members
 * pass through unchanged, specific types come before the std::exception clause, and anything left
 * over becomes UNKNOWN_ERROR.
 */
#include "core/error_handling/error_handler.h"

#include "core/network/http_transport_error.h"

#include "core/error_handling/guarded_application.h"
#include "core/exceptions/platform_errors.h"
#include "core/utils/uncaught_errors.h"

#include "platform/json.h"

#include <cstring>
#include <stdexcept>
#include <typeinfo>

namespace velmo {

namespace {

// Fixed labels and log categories for the two hooks that initialize installs.
const QString asyncErrorLabel = QStringLiteral("Async Error");
const QString asyncCategory = QStringLiteral("async");
const QString frameworkErrorLabel = QStringLiteral("Framework Error");
const QString frameworkCategory = QStringLiteral("framework");

// The kind of a method-channel failure follows the words in its code, VPN first.
std::shared_ptr<const AppException> fromChannelError(const PlatformChannelError& error,
                                                     const QString& contextLabel,
                                                     OriginalError original,
                                                     std::optional<QString> stackTrace)
{
    QString message =
        contextLabel + ": " + error.message().value_or(QStringLiteral("Platform error occurred"));
    const QString& code = error.code();
    // True when the code holds the word in its all-upper or all-lower form. A mixed-case spelling
    // such as "Vpn" matches neither.
    const auto names = [&code](const char* upper, const char* lower) {
        return code.contains(QLatin1String(upper)) || code.contains(QLatin1String(lower));
    };
    // The first match wins, so a code naming both VPN and network becomes a VPN failure. A code
    // matching no word keeps the generic kind along with its own code.
    if (names("VPN", "vpn"))
        return std::make_shared<VpnConnectionException>(std::move(message), code,
                                                        std::move(original), std::move(stackTrace));
    if (names("NETWORK", "network"))
        return std::make_shared<ConnectivityException>(std::move(message), code,
                                                       std::move(original), std::move(stackTrace));
    if (names("PERMISSION", "permission"))
        return std::make_shared<AppExceptionImpl>(std::move(message), code, std::move(original),
                                                  std::move(stackTrace));
    if (names("AUTH", "auth"))
        return std::make_shared<AuthenticationException>(
            std::move(message), code, std::move(original), std::move(stackTrace));
    return std::make_shared<AppExceptionImpl>(std::move(message), code, std::move(original),
                                              std::move(stackTrace));
}

bool isNamedHttpException(const std::exception& error)
{
    // The dynamic type's name; both the mangled and the plain form hold the class name.
    return std::strstr(typeid(error).name(), "HttpException") != nullptr;
}

} // namespace

ErrorHandler& ErrorHandler::instance()
{
    // Function-local static: built on first use and shared by every caller.
    static ErrorHandler handler;
    return handler;
}

void ErrorHandler::initialize()
{
    // The hook's context goes in as the stack-trace argument, so the converted failure keeps the
    // reporting place for the log.
    setUncaughtErrorHandler([](std::exception_ptr error, const QString& context) {
        convert(std::move(error), asyncErrorLabel, context)->log(asyncCategory);
    });
    setFrameworkErrorHandler([](std::exception_ptr error, const QString& context) {
        convert(std::move(error), frameworkErrorLabel, context)->log(frameworkCategory);
    });
}

std::shared_ptr<const AppException> ErrorHandler::handleException(std::exception_ptr error,
                                                                  const QString& contextLabel)
{
    // No stack trace here: the context label is the only location kept.
    return convert(std::move(error), contextLabel, std::nullopt);
}

std::shared_ptr<const AppException> ErrorHandler::logFailure(std::exception_ptr error,
                                                             const QString& category,
                                                             const QString& contextLabel)
{
    // Converted once and logged before returning, so the caller gets the very object that was
    // logged.
    auto converted = convert(std::move(error), contextLabel, std::nullopt);
    converted->log(category);
    return converted;
}

std::shared_ptr<const AppException> ErrorHandler::convert(std::exception_ptr error,
                                                          const QString& contextLabel,
                                                          std::optional<QString> stackTrace)
{
    // Built before rethrowing so that every branch, the null case included, can attach the raw
    // failure and its text.
    auto original = OriginalError::from(error);
    const QString prefix = contextLabel + ": ";
    // A null exception_ptr cannot be rethrown, so it goes straight to UNKNOWN_ERROR.
    if (!error)
        return std::make_shared<AppExceptionImpl>(prefix + original.text,
                                                  QStringLiteral("UNKNOWN_ERROR"),
                                                  std::move(original), std::move(stackTrace));
    try {
        // Rethrowing lets the catch clauses below select by dynamic type. The first matching
        // clause wins, so the more specific types must stay above the std::exception clause.
        std::rethrow_exception(error);
    } catch (const AppException& e) {
        // rethrow_exception throws the stored object itself, so this shares the caller's
        // exception rather than a copy of it.
        return std::shared_ptr<const AppException>(std::make_shared<std::exception_ptr>(error), &e);
    } catch (const PlatformChannelError& e) {
        // Channel failures are typed by the words in their code; see fromChannelError.
        return fromChannelError(e, contextLabel, std::move(original), std::move(stackTrace));
    } catch (const SocketError& e) {
        return std::make_shared<ConnectivityException>(prefix + e.message(),
                                                       QStringLiteral("SOCKET_ERROR"),
                                                       std::move(original), std::move(stackTrace));
    } catch (const RuntimeTimeoutError&) {
        // A raw time-out does not state its limit, so runtimeTimeout (45 s) is reported in its
        // place.
        return std::make_shared<TimeoutException>(prefix + QStringLiteral("Operation timed out"),
                                                  runtimeTimeout, QStringLiteral("TIMEOUT"),
                                                  std::move(original), std::move(stackTrace));
    } catch (const HttpTransportError& e) {
        // The HTTP transport's failures, by what they amount to: a socket failure, the
        // time-out of the transfer, an HTTP failure (a broken, oversized or undecodable answer,
        // a refused redirect); a TLS failure and a refused header are none of these.
        switch (e.kind()) {
        case HttpTransportErrorKind::socket:
            return std::make_shared<ConnectivityException>(
                prefix + e.message(), QStringLiteral("SOCKET_ERROR"), std::move(original),
                std::move(stackTrace));
        case HttpTransportErrorKind::timeout:
            return std::make_shared<TimeoutException>(
                prefix + QStringLiteral("Operation timed out"), runtimeTimeout,
                QStringLiteral("TIMEOUT"), std::move(original), std::move(stackTrace));
        case HttpTransportErrorKind::protocol:
        case HttpTransportErrorKind::bodyTooLarge:
        case HttpTransportErrorKind::content:
        case HttpTransportErrorKind::insecureRedirect:
            return std::make_shared<ApiException>(prefix + QStringLiteral("HTTP error"),
                                                  std::move(original), std::move(stackTrace));
        // These two kinds leave the switch without returning. They reach the UNKNOWN_ERROR result
        // at the end, which is built from the original error's text.
        case HttpTransportErrorKind::tls:
        case HttpTransportErrorKind::invalidHeader:
            break;
        }
    } catch (const FormatError& e) {
        return std::make_shared<ValidationException>(
            prefix + e.message(), QStringLiteral("FORMAT_ERROR"), QStringLiteral("data_format"),
            std::nullopt, std::move(original), std::move(stackTrace));
    } catch (const nlohmann::json::exception& e) {
        // nlohmann's exceptions derive from std::exception, so this clause must stay above the
        // std::exception clause to be reached.
        return std::make_shared<ValidationException>(
            prefix + describeException(std::current_exception()), QStringLiteral("FORMAT_ERROR"),
            QStringLiteral("data_format"), std::nullopt, std::move(original),
            std::move(stackTrace));
    } catch (const std::exception& e) {
        // Matched by the dynamic type's name, so any class whose name contains HttpException
        // becomes an HTTP failure, whatever its namespace.
        if (isNamedHttpException(e))
            return std::make_shared<ApiException>(prefix + QStringLiteral("HTTP error"),
                                                  std::move(original), std::move(stackTrace));
        // The remaining std::exception subclasses are told apart by dynamic_cast in this order.
        // One that matches none leaves the catch and gets UNKNOWN_ERROR.
        if (const auto* state = dynamic_cast<const StateError*>(&e))
            return std::make_shared<AppExceptionImpl>(prefix + state->message(),
                                                      QStringLiteral("STATE_ERROR"),
                                                      std::move(original), std::move(stackTrace));
        // An argument error without a name is recorded under the field name "unknown".
        if (const auto* argument = dynamic_cast<const ArgumentError*>(&e))
            return std::make_shared<ValidationException>(
                prefix + argument->message(), QStringLiteral("ARGUMENT_ERROR"),
                argument->name().value_or(QStringLiteral("unknown")), argument->invalidValue(),
                std::move(original), std::move(stackTrace));
        // Standard argument and range errors keep their what() text but carry no field name and no
        // invalid value.
        if (dynamic_cast<const std::invalid_argument*>(&e) ||
            dynamic_cast<const std::out_of_range*>(&e))
            return std::make_shared<ValidationException>(
                prefix + QString::fromUtf8(e.what()), QStringLiteral("ARGUMENT_ERROR"),
                QStringLiteral("unknown"), std::nullopt, std::move(original),
                std::move(stackTrace));
    } catch (...) {
    }
    // Reached by anything the clauses above did not return for: a thrown value that is not a
    // std::exception, an unmatched std::exception, or the TLS and invalid-header transport kinds.
    return std::make_shared<AppExceptionImpl>(prefix + original.text,
                                              QStringLiteral("UNKNOWN_ERROR"), std::move(original),
                                              std::move(stackTrace));
}

} // namespace velmo
