#pragma once

#include "core/models/account_auth_results.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <nlohmann/json_fwd.hpp>

#include <optional>

namespace velmo {

// The session part of a sign-in or sign-up success.
struct AccountSessionAnswer {
    // The empty text when the answer has none.
    QString token;
    AccountUser user;
    VpnProfileInfo vpn;
    QStringList nextSteps;
};

// Reads the parts of the account answers that every account call shares. A body that is not
// a JSON object (empty, HTML, plain text, nested deeper than any answer) gives the defaults;
// nothing here throws.
class AccountAuthResponseParser {
public:
    // "message" when it is text, else "Request failed".
    static QString extractMessage(const QByteArray& body);
    // "error_code" when it is text; when it is missing or null, "error" when that is text.
    static std::optional<QString> extractErrorCode(const QByteArray& body);
    // "errors" as field name to texts, in the order sent; none unless it is an object of arrays.
    static std::optional<ValidationErrors> extractValidationErrors(const QByteArray& body);
    // "suggestions" at the top when not empty, else inside "data".
    static QStringList extractUsernameSuggestions(const QByteArray& body);
    // The elements of an array as text, empty texts dropped; else the empty list.
    static QStringList stringList(const nlohmann::json* value);
    // The elements of an array as text, empty texts kept; else the empty list.
    static QStringList parseNextSteps(const nlohmann::json* value);
    // The device name sent with sign-in and sign-up.
    static QString deviceName();

    // Token, user, VPN block and next steps of a success's "data" object. The user is the
    // "user" object, or with `userMayBeData` the data object itself when there is none. A
    // missing user or a member of the wrong kind fails with FormatError.
    static AccountSessionAnswer readSessionAnswer(const nlohmann::json& data, bool userMayBeData);

    // The body as a JSON object, or nothing.
    static std::optional<nlohmann::json> decodeObject(const QByteArray& body);
};

} // namespace velmo
