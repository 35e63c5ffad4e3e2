#pragma once

#include "core/models/password_operation_result.h"

#include <QByteArray>
#include <QString>

namespace velmo {

// Error codes of the VPN profile and password calls.
class VpnApiHttpErrors {
public:
    // 404 is always "not_found"; else the service's own code, else one by status.
    static QString codeFromStatus(int status, const QString& bodyCode = {});
};

// Reads the service's answers to the VPN password calls; an unreadable body reads as false
// or an empty message.
class VpnPasswordResponseParser {
public:
    static bool ownerSessionRevoked(const QByteArray& body);
    static bool credentialsRevealAvailable(const QByteArray& body);
    static QString extractMessage(const QByteArray& body);
    static PasswordOperationResult parseFailure(const QByteArray& body, int status);
};

} // namespace velmo
