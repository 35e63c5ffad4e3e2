// A service answer's body read the ways the API clients read it: the envelope every client
// follows, the failure parts of the account answers, the account models of a success, and the
// tunnel session with the refusal and profile blocks of the tunnel answers.

#include "core/exceptions/platform_errors.h"
#include "core/http/api_envelope.h"
#include "core/models/account_models.h"
#include "core/models/auth_models.h"
#include "core/models/json_fields.h"
#include "core/services/account/account_api_exchange.h"
#include "core/services/account/account_auth_response_parser.h"
#include "fuzz/fuzz_support.h"

namespace velmo {
namespace {

void readEnvelope(const QByteArray& body)
{
    const ApiEnvelope envelope = ApiEnvelope::read(422, body);
    (void)envelope.successFlag();
    if (const auto data = envelope.data())
        (void)JsonFields::textForm(*data);
    (void)JsonFields::textList(JsonFields::member(envelope.payload(), "next_steps"));
    (void)envelope.errorCode();
    (void)envelope.messageOr(QStringLiteral("fallback"));
}

// Documented not to throw, whatever the body.
void readAccountFailure(const QByteArray& body)
{
    (void)AccountAuthResponseParser::extractMessage(body);
    (void)AccountAuthResponseParser::extractErrorCode(body);
    (void)AccountAuthResponseParser::extractValidationErrors(body);
    (void)AccountAuthResponseParser::extractUsernameSuggestions(body);
}

// A member of the wrong kind fails with FormatError; nothing else may escape.
void readAccountSuccess(const QByteArray& body)
{
    nlohmann::json answer;
    try {
        answer = AccountApiExchange::decodeBody(body);
        (void)AccountMeResponse::fromJson(answer);
    } catch (const FormatError&) {
    }
    if (!AccountApiExchange::isSuccess(200, answer, {200, 201}))
        return;
    try {
        const nlohmann::json& data = AccountApiExchange::dataOf(answer);
        (void)AccountAuthResponseParser::readSessionAnswer(data, true);
        (void)parseSessionIdentityKind(JsonFields::text(data, "identity_kind"));
        (void)AccountCapabilities::fromJson(JsonFields::object(data, "capabilities"));
    } catch (const FormatError&) {
    }
}

// The tunnel answers' readers fail with FormatError on a member of the wrong kind; the failure
// resolution of a decoded answer never gives none.
void readTunnelAnswer(const QByteArray& body)
{
    nlohmann::json answer;
    try {
        answer = AccountApiExchange::decodeBody(body);
    } catch (const FormatError&) {
        return;
    }
    try {
        (void)VpnAuthFailure::resolveAuthFailure(answer, JsonFields::text(answer, "message"));
        if (const auto* data = JsonFields::member(answer, "data")) {
            (void)VpnProfileContext::tryParse(*data);
            (void)AuthData::fromJson(*data, QString()).toJson().dump();
        }
    } catch (const FormatError&) {
    }
}

} // namespace
} // namespace velmo

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray body = velmo::fuzz::bytesOf(data, size);
    velmo::readEnvelope(body);
    velmo::readAccountFailure(body);
    velmo::readAccountSuccess(body);
    velmo::readTunnelAnswer(body);
    return 0;
}
