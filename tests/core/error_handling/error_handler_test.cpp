/*
 * Exercises ErrorHandler::handleException, which turns any thrown value into an AppException, and
 * safeExecute, which runs an asynchronous operation and wraps its outcome in a Result. A
 * parameterised table maps each raw error type to the expected class name, code and message, with
 * the operation name prefixed. Other tests pin the technical-details text, JSON failures and a
 * real refused TCP connection. The SafeExecute fixture captures log entries, so each test checks
 * that success logs nothing and each failure logs once. Compile-time checks and a gated coroutine
 * cover how safeExecute holds the operation it is given.
 */
#include "core/error_handling/error_handler.h"
#include "core/network/http_transport_error.h"
#include "core/exceptions/platform_errors.h"
#include "support/capture.h"
#include "support/run_task.h"

#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>
#include "platform/json.h"

using namespace std::chrono_literals;

namespace velmo {
namespace {

// Stands in for the HTTP layer's own failure type, known to the handler only by its name.
class HttpException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Gets a real exception_ptr from the JSON library's parser, so the handler sees the library's own
// exception type rather than a hand-built one.
std::exception_ptr jsonParseError()
{
    try {
        const auto never = nlohmann::json::parse("{not json");
        // Reached only if parsing did not throw, which fails the test.
        ADD_FAILURE() << never.dump();
    } catch (...) {
        return std::current_exception();
    }
    // Only after an unexpected success: the caller then receives a null exception_ptr.
    return {};
}

// Same pattern for a type mismatch: reading a JSON string as an int throws the library's type
// error.
std::exception_ptr jsonTypeError()
{
    try {
        const int never = nlohmann::json("text").get<int>();
        ADD_FAILURE() << never;
    } catch (...) {
        return std::current_exception();
    }
    return {};
}

// One row of the classification table. name becomes the test-name suffix through the
// instantiation's name generator, code is the expected AppException code, and message is the full
// text including the operation prefix.
struct ClassificationCase {
    const char* name;
    std::exception_ptr error;
    QString className;
    std::optional<QString> code;
    QString message;
};

// Lets gtest print a failing parameter by its short name instead of the struct's raw bytes.
void PrintTo(const ClassificationCase& c, std::ostream* os)
{
    *os << c.name;
}

class Classification : public ::testing::TestWithParam<ClassificationCase> {};

TEST_P(Classification, ConvertsTheRawErrorAndKeepsIt)
{
    const auto& c = GetParam();
    // Every row uses the operation name "Login", which is why each expected message starts with
    // "Login: ".
    const auto converted = ErrorHandler::handleException(c.error, "Login");

    EXPECT_EQ(converted->className(), c.className);
    EXPECT_EQ(converted->code(), c.code);
    EXPECT_EQ(converted->message(), c.message);
    ASSERT_TRUE(converted->originalError());
    // The converted error must keep the very exception_ptr it came from, compared by identity.
    EXPECT_EQ(converted->originalError()->exception, c.error);
    // Conversion attaches no stack trace of its own.
    EXPECT_FALSE(converted->stackTrace());
}

// Matching on channel codes is case-sensitive: "Vpn_Error" matches no kind and falls to the
// generic class. HTTP timeout, protocol and body-size errors replace their text with fixed
// wording. Header and TLS errors keep their own text under UNKNOWN_ERROR. std::out_of_range is
// treated like ArgumentError. A thrown QString keeps its text, while a thrown int and a channel
// error without a message get fixed fallback wording.
INSTANTIATE_TEST_SUITE_P(
    ErrorHandler, Classification,
    ::testing::Values(
        // Channel codes: VPN, then NETWORK, then PERMISSION, then AUTH, each in one case only.
        ClassificationCase{"VpnBeforePermission",
                           std::make_exception_ptr(PlatformChannelError("VPN_PERMISSION_DENIED",
                                                                        QString("denied"))),
                           "VpnConnectionException", QString("VPN_PERMISSION_DENIED"),
                           "Login: denied"},
        ClassificationCase{
            "NetworkBeforePermission",
            std::make_exception_ptr(PlatformChannelError("network_permission", QString("off"))),
            "ConnectivityException", QString("network_permission"), "Login: off"},
        ClassificationCase{
            "Permission",
            std::make_exception_ptr(PlatformChannelError("PERMISSION_DENIED", QString("no"))),
            "AppExceptionImpl", QString("PERMISSION_DENIED"), "Login: no"},
        ClassificationCase{
            "PermissionBeforeAuth",
            std::make_exception_ptr(PlatformChannelError("AUTH_PERMISSION", QString("no"))),
            "AppExceptionImpl", QString("AUTH_PERMISSION"), "Login: no"},
        ClassificationCase{
            "Auth",
            std::make_exception_ptr(PlatformChannelError("AUTH_EXPIRED", QString("expired"))),
            "AuthenticationException", QString("AUTH_EXPIRED"), "Login: expired"},
        ClassificationCase{
            "MixedCaseCode",
            std::make_exception_ptr(PlatformChannelError("Vpn_Error", QString("odd"))),
            "AppExceptionImpl", QString("Vpn_Error"), "Login: odd"},
        ClassificationCase{
            "ChannelWithoutMessage", std::make_exception_ptr(PlatformChannelError("UNAVAILABLE")),
            "AppExceptionImpl", QString("UNAVAILABLE"), "Login: Platform error occurred"},
        ClassificationCase{"Socket", std::make_exception_ptr(SocketError("Connection refused")),
                           "ConnectivityException", QString("SOCKET_ERROR"),
                           "Login: Connection refused"},
        ClassificationCase{
            "HttpSocket", std::make_exception_ptr(HttpSocketError("Connection refused", QUrl())),
            "ConnectivityException", QString("SOCKET_ERROR"), "Login: Connection refused"},
        ClassificationCase{"HttpTimeout",
                           std::make_exception_ptr(HttpTimeoutError("Transfer limit", QUrl(),
                                                                    std::chrono::seconds(30))),
                           "TimeoutException", QString("TIMEOUT"), "Login: Operation timed out"},
        ClassificationCase{"HttpProtocol",
                           std::make_exception_ptr(HttpProtocolError("Bad status line", QUrl())),
                           "ApiException", QString("HTTP_ERROR"), "Login: HTTP error"},
        ClassificationCase{"HttpBodyTooLarge",
                           std::make_exception_ptr(HttpBodyTooLargeError("Too large", QUrl(), 10)),
                           "ApiException", QString("HTTP_ERROR"), "Login: HTTP error"},
        ClassificationCase{"HttpInvalidHeader",
                           std::make_exception_ptr(HttpInvalidHeaderError("Line break", QUrl())),
                           "AppExceptionImpl", QString("UNKNOWN_ERROR"), "Login: Line break"},
        ClassificationCase{
            "HttpTls", std::make_exception_ptr(HttpTlsError("Untrusted certificate", QUrl())),
            "AppExceptionImpl", QString("UNKNOWN_ERROR"), "Login: Untrusted certificate"},
        ClassificationCase{"RuntimeTimeout", std::make_exception_ptr(RuntimeTimeoutError()),
                           "TimeoutException", QString("TIMEOUT"), "Login: Operation timed out"},
        ClassificationCase{"Format", std::make_exception_ptr(FormatError("bad date")),
                           "ValidationException", QString("FORMAT_ERROR"), "Login: bad date"},
        ClassificationCase{"Http", std::make_exception_ptr(HttpException("status 502")),
                           "ApiException", QString("HTTP_ERROR"), "Login: HTTP error"},
        ClassificationCase{"State", std::make_exception_ptr(StateError("closed")),
                           "AppExceptionImpl", QString("STATE_ERROR"), "Login: closed"},
        ClassificationCase{"Argument",
                           std::make_exception_ptr(ArgumentError("out of range", QString("port"),
                                                                 QString("70000"))),
                           "ValidationException", QString("ARGUMENT_ERROR"), "Login: out of range"},
        ClassificationCase{"Range", std::make_exception_ptr(std::out_of_range("index 7")),
                           "ValidationException", QString("ARGUMENT_ERROR"), "Login: index 7"},
        ClassificationCase{"OtherStandard", std::make_exception_ptr(std::runtime_error("boom")),
                           "AppExceptionImpl", QString("UNKNOWN_ERROR"), "Login: boom"},
        ClassificationCase{"ThrownText", std::make_exception_ptr(QString("raw text")),
                           "AppExceptionImpl", QString("UNKNOWN_ERROR"), "Login: raw text"},
        ClassificationCase{"ThrownNumber", std::make_exception_ptr(42), "AppExceptionImpl",
                           QString("UNKNOWN_ERROR"), "Login: Unknown error"}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

// Both JSON failure kinds become a ValidationException with code FORMAT_ERROR and the field name
// data_format.
TEST(ErrorHandler, JsonErrorsAreFormatErrors)
{
    for (const auto& error : {jsonParseError(), jsonTypeError()}) {
        const auto converted = ErrorHandler::handleException(error, "Decode");
        // The concrete type is checked through dynamic_cast, since class and code alone are not
        // enough to reach fieldName.
        const auto* validation = dynamic_cast<const ValidationException*>(converted.get());
        ASSERT_NE(validation, nullptr) << converted->technicalDetails().toStdString();
        EXPECT_EQ(validation->code(), "FORMAT_ERROR");
        EXPECT_EQ(validation->fieldName(), "data_format");
        // Kind and position only: the library's own message quotes the input.
        EXPECT_TRUE(validation->message().startsWith("Decode: JSON "))
            << validation->message().toStdString();
        // The parse input "{not json" must not leak into the message.
        EXPECT_FALSE(validation->message().contains("not json"))
            << validation->message().toStdString();
    }
}

// A thrown AppException is not wrapped again: the handler hands back the object the exception_ptr
// already holds.
TEST(ErrorHandler, AMemberOfTheFamilyPassesUnchanged)
{
    const auto error = std::make_exception_ptr(TimeoutException("Sync: slow", 10s));
    const auto converted = ErrorHandler::handleException(error, "Login");

    // No code bracket, no "Original:" part, and "Sync:" rather than "Login:", which shows nothing
    // was added to the existing object.
    EXPECT_EQ(converted->technicalDetails(), "[TimeoutException] Sync: slow | Timeout: 10s");
    try {
        std::rethrow_exception(error);
    } catch (const AppException& thrown) {
        // Rethrowing yields a reference to the object inside the exception_ptr, and the converted
        // pointer must be that same address.
        EXPECT_EQ(converted.get(), &thrown);
    }
}

// Pins the details format of converted errors: class, code, prefixed message, the original text,
// then parts specific to the kind.
TEST(ErrorHandler, TechnicalDetailsOfConvertedErrors)
{
    // RuntimeTimeoutError carries no duration, yet the converted TimeoutException reports 45s.
    EXPECT_EQ(ErrorHandler::handleException(std::make_exception_ptr(RuntimeTimeoutError()), "Sync")
                  ->technicalDetails(),
              "[TimeoutException] [TIMEOUT] Sync: Operation timed out | Original: Operation timed "
              "out | Timeout: 45s");
    // A nullopt field name prints as "unknown", while the rejected value x is still listed.
    EXPECT_EQ(ErrorHandler::handleException(
                  std::make_exception_ptr(ArgumentError("bad", std::nullopt, QString("x"))), "Save")
                  ->technicalDetails(),
              "[ValidationException] [ARGUMENT_ERROR] Save: bad | Original: bad | Field: unknown | "
              "Value: x");
    // std::out_of_range carries no value, so the "Value:" part is left out entirely, not printed
    // empty.
    EXPECT_EQ(
        ErrorHandler::handleException(std::make_exception_ptr(std::out_of_range("index 7")), "Save")
            ->technicalDetails(),
        "[ValidationException] [ARGUMENT_ERROR] Save: index 7 | Original: index 7 | Field: "
        "unknown");
}

// Produces a genuine refusal: listen on a free local port, note its number, close the server, then
// connect to the now-closed port.
TEST(ErrorHandler, ARefusedConnectionBecomesAConnectivityFailure)
{
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    const quint16 port = server.serverPort();
    // Closing before connecting is what makes the connection attempt fail instead of being
    // accepted.
    server.close();

    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    // The refusal arrives asynchronously through the event loop, so the test waits until the
    // socket reports any error.
    ASSERT_TRUE(
        test::waitUntil([&] { return socket.error() != QAbstractSocket::UnknownSocketError; }));

    // fromSocket builds the SocketError from the socket's current error state, here expected to
    // read "Connection refused".
    const auto converted = ErrorHandler::handleException(
        std::make_exception_ptr(SocketError::fromSocket(socket)), "Login");
    EXPECT_EQ(converted->technicalDetails(),
              "[ConnectivityException] [SOCKET_ERROR] Login: Connection refused | Original: "
              "Connection refused");
    // The user sees the catalog's fixed connectivity text, not the socket's message.
    EXPECT_EQ(converted->userMessage(),
              "Network connection failed. Please check your internet connection.");
}

// Captures log output for each test's lifetime so the tests can count entries and read their
// fields.
class SafeExecute : public ::testing::Test {
protected:
    test::LogCapture log;
};

TEST_F(SafeExecute, GivesTheValueOnSuccessAndLogsNothing)
{
    // runTask drives the returned task to completion, and the delay makes the operation really
    // suspend before yielding 7.
    const auto result = test::runTask(ErrorHandler::safeExecute(
        []() -> QCoro::Task<int> {
            co_await delayFor(1ms);
            co_return 7;
        },
        "cache_preference", "Get Preference"));

    EXPECT_TRUE(result.isSuccess);
    EXPECT_EQ(result.data, 7);
    EXPECT_EQ(result.error, nullptr);

    // A heap-backed optional QString checks that a non-trivial value comes through the Result
    // intact.
    const auto text = test::runTask(ErrorHandler::safeExecute(
        []() -> QCoro::Task<std::optional<QString>> { co_return QString("a value on the heap"); },
        "cache_preference", "Get Preference"));
    EXPECT_EQ(text.data, std::optional<QString>("a value on the heap"));

    // A void task gives a Result where only the success flag is meaningful.
    const auto nothing = test::runTask(ErrorHandler::safeExecute(
        []() -> QCoro::Task<void> { co_return; }, "cache_preference", "Remove Preference"));
    EXPECT_TRUE(nothing.isSuccess);
    // Three successful runs, and none of them logged.
    EXPECT_TRUE(log.entries().empty());
}

TEST_F(SafeExecute, ReturnsAndLogsTheConvertedFailureOnce)
{
    // The throw comes after a suspension, so the failure surfaces inside the running coroutine,
    // not at the call.
    const auto result = test::runTask(ErrorHandler::safeExecute(
        []() -> QCoro::Task<QString> {
            co_await delayFor(1ms);
            throw StateError("closed");
        },
        "cache_preference", "Set Preference"));

    EXPECT_FALSE(result.isSuccess);
    // On failure data is empty and error holds the converted exception.
    EXPECT_FALSE(result.data);
    ASSERT_NE(result.error, nullptr);
    EXPECT_NE(dynamic_cast<const AppExceptionImpl*>(result.error.get()), nullptr);
    EXPECT_EQ(result.error->message(), "Set Preference: closed");
    EXPECT_EQ(result.error->code(), "STATE_ERROR");

    // Exactly one entry is logged. Its text is the converted error's technical details, its
    // category is the one passed to safeExecute, and its error field holds the raw failure text.
    ASSERT_EQ(log.entries().size(), 1u);
    EXPECT_EQ(log.entries()[0].level, LogLevel::error);
    EXPECT_EQ(log.entries()[0].category, "cache_preference");
    EXPECT_EQ(log.entries()[0].message, result.error->technicalDetails());
    EXPECT_EQ(log.entries()[0].error, QString("closed"));
}

TEST_F(SafeExecute, PassesAFamilyMemberThroughAndCatchesAFailureBeforeTheTaskStarts)
{
    // The throw happens once the body starts. The unreachable co_return is what makes this lambda
    // a coroutine at all.
    const auto cacheFailure = test::runTask(ErrorHandler::safeExecute(
        []() -> QCoro::Task<void> {
            throw CacheException("Cache service not initialized. Call initialize() first.",
                                 QString("SERVICE_NOT_INITIALIZED"), QString("getCachedFile"));
            co_return;
        },
        "cache_file", "Get Cached File"));
    // A CacheException keeps its own class and code rather than being reclassified.
    ASSERT_NE(cacheFailure.error, nullptr);
    EXPECT_EQ(cacheFailure.error->className(), "CacheException");
    EXPECT_EQ(cacheFailure.error->code(), "SERVICE_NOT_INITIALIZED");

    // An operation that throws before it even hands out its task.
    const auto early = test::runTask(
        ErrorHandler::safeExecute([]() -> QCoro::Task<int> { throw std::runtime_error("no task"); },
                                  "settings", "Load Settings"));
    // That lambda is not a coroutine, so its exception leaves the call itself before any task
    // exists. safeExecute still catches it and prefixes the operation name.
    ASSERT_NE(early.error, nullptr);
    EXPECT_EQ(early.error->message(), "Load Settings: no task");
    // Each of the two failures was logged once.
    EXPECT_EQ(log.entries().size(), 2u);
}

// An operation that owns what it captures, as a lambda holding a QString does.
struct OwningOperation {
    // Owned data that must still be alive when the coroutine resumes after the gate.
    QString name = QStringLiteral("a captured name long enough for the heap");
    Completer<void> gate;
    QCoro::Task<int> operator()() const
    {
        // Suspends here until the test completes the gate, so the caller's copy can be destroyed
        // while this run is still pending.
        co_await gate.wait();
        // The name has 40 characters, the value both runs below must return.
        co_return int(name.size());
    }
};

// True when safeExecute accepts an operation of the given type and value category. The
// static_asserts use it to list what is accepted and what is rejected.
template <typename Operation>
concept SafeExecuteTakes = requires(Operation&& operation)
{
    ErrorHandler::safeExecute(std::forward<Operation>(operation), QString(), QString());
};

// g++ 12 destroys a closure written inside a co_await expression twice, freeing what it owns
// while the helper's copy still runs: such a temporary must not compile. A named operation
// and one that owns nothing are taken.
static_assert(!SafeExecuteTakes<OwningOperation>);
// Lvalues, const or not, are accepted. The test below checks that safeExecute keeps its own copy
// of them.
static_assert(SafeExecuteTakes<OwningOperation&>);
static_assert(SafeExecuteTakes<const OwningOperation&>);
// A capture-less lambda temporary owns nothing, so an rvalue of that type is accepted.
static_assert(SafeExecuteTakes<decltype([]() -> QCoro::Task<void> { co_return; })>);

TEST_F(SafeExecute, KeepsItsOwnCopyOfTheOperationWhileItRuns)
{
    // Awaited by a coroutine, as the settings screen does, and outliving the caller's copy.
    Completer<void> gate;
    // Calls safeExecute from inside another coroutine, whose local operation lives only in that
    // coroutine's frame.
    auto caller = [](Completer<void> open) -> QCoro::Task<Result<int>> {
        const OwningOperation operation{.gate = open};
        const auto result = co_await ErrorHandler::safeExecute(operation, "settings", "Count");
        co_return result;
    };
    auto awaited = test::launch(caller(gate));
    // The operation here is a local of an immediately invoked lambda. It is destroyed when that
    // lambda returns, while the launched task still waits at the gate.
    auto detached = [&] {
        const OwningOperation operation{.gate = gate};
        return test::launch(ErrorHandler::safeExecute(operation, "settings", "Count"));
    }();

    // Opening the gate resumes both runs only after the detached caller's copy is gone.
    gate.complete();
    ASSERT_TRUE(test::waitUntil([&] { return awaited.isCompleted() && detached.isCompleted(); }));
    // Both read the 40-character name, which works only if each run holds its own copy of the
    // operation.
    EXPECT_EQ(awaited.get().data, 40);
    EXPECT_EQ(detached.get().data, 40);
    EXPECT_TRUE(log.entries().empty());
}

} // namespace
} // namespace velmo
