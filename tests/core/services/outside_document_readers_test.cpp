/*
 * Feeds broken and deeply nested documents to each reader of outside answers listed in readers(),
 * and checks what reaches the logs. Each Reader wraps one parse path. readLoggingFailures runs it
 * and logs whatever escapes by its description, so the test sees what a real failure would log.
 * The fixture points ServiceEndpoints at the local server for the readers that fetch over HTTP,
 * and clears the override after draining events. One test checks that cut documents leave none of
 * their content in the log file or the debug traces. The other checks that deep nesting is refused
 * without running out of stack.
 */
#include "core/http/account_token_source.h"
#include "core/http/api_envelope.h"
#include "core/http/service_endpoints.h"
#include "core/models/velmo_session_models.h"
#include "core/services/account/account_api_exchange.h"
#include "core/services/auth/server_list_answer.h"
#include "core/services/auth/tunnel_answer.h"
#include "core/services/bootstrap/bootstrap_api_service.h"
#include "core/services/location/location_service.h"
#include "core/services/update/desktop_update_api.h"
#include "core/services/vpn/leak/leak_detection_probe.h"
#include "core/services/vpn/vpn_credentials_api_service.h"
#include "core/services/vpn/vpn_password_response_parser.h"
#include "core/services/vpn/vpn_profiles_api_service.h"
#include "core/utils/logging/app_logger.h"
#include "core/utils/uncaught_errors.h"
#include "support/api_stand_in.h"
#include "support/capture.h"
#include "support/deep_json.h"
#include "support/run_task.h"
#include "support/test_log_folders.h"
#include "support/update_service_stand_in.h"

#include <gtest/gtest.h>

#include <functional>

namespace velmo::test {
namespace {

// Gives the services that ask for an account no token. initialize completes at once.
class NoAccount final : public AccountTokenSource {
public:
    std::optional<QString> accountToken() const override { return std::nullopt; }
    QCoro::Task<void> initialize() override { co_return; }
};

// One reader of a document from outside, run the way the program runs it. What escapes it is
// logged as the program's error handler logs a failure: by its description.
struct Reader {
    const char* name;
    std::function<void(const QByteArray& body)> read;
};

// catch (...) lets any exception type reach the log path, where only describeException's text is
// written.
void readLoggingFailures(const Reader& reader, const QByteArray& body)
{
    try {
        reader.read(body);
    } catch (...) {
        AppLogger::error(QStringLiteral("Reading failed"), QStringLiteral("test"),
                         describeException(std::current_exception()));
    }
}

class OutsideDocumentReaders : public ::testing::Test {
protected:
    // Every reader that fetches goes to the local server from construction onward.
    OutsideDocumentReaders() { ServiceEndpoints::setApiBaseOverride(standIn.apiBase()); }
    ~OutsideDocumentReaders() override
    {
        // Pending work finishes before the override is cleared, so no late request goes to the
        // real base.
        drainEvents();
        ServiceEndpoints::setApiBaseOverride(std::nullopt);
    }

    // Every reader of a service answer, bootstrap or update document, geolocation or leak-test
    // answer and catalog; the profile fetch has its own beside its fixture.
    std::vector<Reader> readers()
    {
        return {
            {"service envelope",
             [](const QByteArray& body) {
                 // Status 422 makes the envelope read as an error answer, and messageOr then
                 // reaches into the message field.
                 const ApiEnvelope envelope = ApiEnvelope::read(422, body);
                 (void)envelope.messageOr(QStringLiteral("fallback"));
             }},
            {"account answer",
             [](const QByteArray& body) { (void)AccountApiExchange::decodeBody(body); }},
            {"tunnel answer",
             [](const QByteArray& body) { (void)TunnelAnswer::decodeObject(body); }},
            {"catalog",
             [](const QByteArray& body) { (void)ServerListAnswer::decode(body).takeRows(); }},
            {"session lease",
             [](const QByteArray& body) {
                 (void)VelmoSessionActionResult::fromResponse(200, body);
                 (void)VelmoSessionActionResult::fromResponse(409, body);
             }},
            {"password answers",
             [](const QByteArray& body) {
                 (void)VpnPasswordResponseParser::parseFailure(body, 422);
                 (void)VpnPasswordResponseParser::ownerSessionRevoked(body);
                 (void)VpnPasswordResponseParser::extractMessage(body);
             }},
            {"credentials answer",
             [](const QByteArray& body) {
                 (void)VpnCredentialsApiService::resultOf(HttpResponse{200, {}, body});
                 (void)VpnCredentialsApiService::resultOf(HttpResponse{422, {}, body});
             }},
            {"VPN profiles",
             [](const QByteArray& body) { (void)VpnProfilesApiService::readList(body); }},
            {"geolocation",
             [](const QByteArray& body) {
                 // Each endpoint's format is normalized in its own readLoggingFailures, so a throw
                 // from one does not skip the others.
                 for (int endpoint = 0; endpoint < 3; ++endpoint)
                     readLoggingFailures({"",
                                          [endpoint](const QByteArray& answer) {
                                              (void)LocationService::normalizeApiResponse(endpoint,
                                                                                          answer);
                                          }},
                                         body);
             }},
            {"bootstrap document",
             [this](const QByteArray& body) {
                 // The body is served as the bootstrap document, and fetchBootstrap must report
                 // failure.
                 standIn.route("GET", UpdateServiceStandIn::bootstrapPath(),
                               StandInAnswer::text(200, body));
                 BootstrapApiService bootstrap(&account, nullptr,
                                               [] { return QStringLiteral("1.0.1+29"); });
                 EXPECT_FALSE(runTask(bootstrap.fetchBootstrap()));
             }},
            {"update documents",
             [this](const QByteArray& body) {
                 // Both the check and the list path answer with the body, whichever the update
                 // check reads.
                 standIn.route("GET", UpdateServiceStandIn::checkPath(),
                               StandInAnswer::text(200, body));
                 standIn.route("GET", UpdateServiceStandIn::listPath(),
                               StandInAnswer::text(200, body));
                 DesktopUpdateApi updates;
                 EXPECT_FALSE(runTask(updates.fetchUpdateCheck(QStringLiteral("1.0.0"))));
             }},
            {"leak-test answers",
             [this](const QByteArray& body) {
                 standIn.route("GET", QStringLiteral("/echo"), StandInAnswer::text(200, body));
                 const QStringList origins = {standIn.origin()};
                 // All three endpoint lists point at the one origin, and the DNS-server source
                 // returns none.
                 LeakDetectionProbe probe(
                     HttpClient::create(), LeakTestEndpoints::on(origins, origins, origins),
                     []() -> QCoro::Task<QStringList> { co_return QStringList(); });
                 const QUrl echo(standIn.origin() + QStringLiteral("/echo"));
                 // Both the IP reader and the DNS reader must reject the body.
                 EXPECT_FALSE(runTask(probe.fetchIpInfo(echo, LeakType::ipv4)));
                 EXPECT_TRUE(runTask(probe.fetchDnsInfo(echo)).isEmpty());
             }},
        };
    }

    ApiStandIn standIn;
    NoAccount account;
};

TEST_F(OutsideDocumentReaders, ACutDocumentLeavesNoneOfItsTextInTheLogs)
{
    ScopedFileLogging logging;
    const TraceCapture traces;
    // Cut inside a value, after a key, and at the end of a value whose closing quote never came.
    const QByteArray document = R"({"data":{"message":"Xq7SecretMsg","session":{"token":)"
                                R"("Xq7SecretTok","country_name":"Xq7SecretPlace"}}})";
    // The first cut keeps "Xq7Secret" of the message, since +9 stops inside the value. The second
    // stops two characters before the token, right after the "token" key. The third adds the 14
    // characters of the place name, so its closing quote is missing.
    const QList<QByteArray> cuts = {document.left(document.indexOf("Xq7SecretMsg") + 9),
                                    document.left(document.indexOf("Xq7SecretTok") - 2),
                                    document.left(document.indexOf("Xq7SecretPlace") + 14)};
    for (const Reader& reader : readers())
        for (const QByteArray& cut : cuts) {
            SCOPED_TRACE(reader.name);
            readLoggingFailures(reader, cut);
        }
    const QByteArray written = logging.writtenText();
    // At least one JSON parse failure must be logged, which shows the readers reached the failure
    // path.
    EXPECT_TRUE(written.contains("JSON")) << "no parse failure was logged";
    // No part of any marker may appear in the written log.
    EXPECT_FALSE(written.contains("Xq7")) << written.toStdString();
    // Nor do the debug traces, which the developer's console shows.
    EXPECT_FALSE(traces.messages().join(u'\n').contains(u"Xq7"))
        << traces.messages().join(u'\n').toStdString();
}

TEST_F(OutsideDocumentReaders, DeeplyNestedDocumentsAreRefusedWithoutExhaustingTheStack)
{
    const QByteArray deep = deeplyNestedJson();
    // Deep values sit under each member a reader might read, as well as forming the whole body.
    const QByteArray deepMembers = R"({"data":{"session":)" + deep + R"(,"message":)" + deep +
                                   R"(},"country_name":)" + deep + R"(,"error_code":)" + deep + "}";
    for (const Reader& reader : readers())
        for (const QByteArray& body : {deep, deepMembers}) {
            SCOPED_TRACE(reader.name);
            // There is no expectation here: the test passes by reaching its end without the stack
            // running out.
            readLoggingFailures(reader, body);
        }
}

} // namespace
} // namespace velmo::test
