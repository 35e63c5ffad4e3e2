#pragma once

#include <QString>

#include <optional>

namespace velmo {

// Tells rows of a partner catalog from the service's own: their profiles need the account
// bearer and come with a user name and password of their own.
class PartnerCatalog {
public:
    static bool isPartnerSource(const std::optional<QString>& source);
    static bool isPartnerAlias(const QString& alias);
    static bool isPartnerRow(const QString& alias, const std::optional<QString>& source,
                             const std::optional<QString>& authMode = std::nullopt);
    // "partner" for a partner alias, else none.
    static std::optional<QString> inferSourceFromStableKey(const QString& stableKey);
};

} // namespace velmo
