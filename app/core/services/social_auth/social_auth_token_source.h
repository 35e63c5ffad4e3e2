#pragma once

#include <QCoroTask>
#include <QString>

#include <optional>

namespace velmo {

// A source of identity tokens of a social identity provider.
class SocialAuthTokenSource {
public:
    virtual ~SocialAuthTokenSource() = default;

    // The provider's ID token for the user, or none when the user produced none. Fails with
    // the source's own exception.
    virtual QCoro::Task<std::optional<QString>> obtainIdToken() = 0;
    // Forgets the provider's session, when the source keeps one.
    virtual QCoro::Task<void> signOut() = 0;
};

} // namespace velmo
