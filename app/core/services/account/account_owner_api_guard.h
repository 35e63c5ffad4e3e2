#pragma once

#include "core/network/http_response.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>

#include <functional>
#include <map>
#include <optional>

namespace velmo {

class AccountAuthService;

// The one way to send an account-level request that may run on the owner session: it
// supplies the bearer, slides the owner session on success and, when the service rejects an
// owner-session bearer as unauthenticated, renews the owner session once and repeats the
// request once. Failures of the request itself reach the caller.
class AccountOwnerApiGuard {
public:
    // Builds and sends the whole request with the bearer it is given.
    using Request = std::function<QCoro::Task<HttpResponse>(QString bearer)>;

    // Without a bearer nothing is sent and the answer is a 401 made on the spot.
    static QCoro::Task<HttpResponse> send(AccountAuthService& service, Request request);

    // "x-owner-session-expires-in" read as a whole decimal number, blanks around it allowed.
    static std::optional<qint64>
    parseOwnerSessionExpiresInHeader(const std::map<QString, QString>& headers);
    // The value of "x-owner-session-expires-in", whatever the letter case of the name.
    static std::optional<QString> headerIgnoreCase(const std::map<QString, QString>& headers);
    // A JSON object whose "error_code", else "error", reads "UNAUTHENTICATED" in any letter
    // case and between blanks.
    static bool isUnauthenticatedResponseBody(const QByteArray& body);
};

} // namespace velmo
