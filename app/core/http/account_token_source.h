#pragma once

#include <QCoroTask>
#include <QString>

#include <optional>

namespace velmo {

// What the service API client needs of the account service: its account token and a way to
// load the stored account session.
class AccountTokenSource {
public:
    virtual ~AccountTokenSource() = default;

    // The token of the dashboard sign-in, when one is held.
    virtual std::optional<QString> accountToken() const = 0;
    // Loads the stored account session.
    virtual QCoro::Task<void> initialize() = 0;
};

} // namespace velmo
