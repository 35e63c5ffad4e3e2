#pragma once

#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <optional>

namespace velmo {

// When a campaign asks to be shown: after the application starts, or after a connection.
namespace InAppPromoTrigger {
inline const QString immediate = QStringLiteral("immediate");
inline const QString afterVpnConnect = QStringLiteral("after_vpn_connect");
} // namespace InAppPromoTrigger

// A promotional campaign the service offers for a dialog. The reading never fails: values of
// another kind fall back to their defaults, and `isValid` tells whether there is anything to
// show.
struct InAppPromoCampaign {
    static inline const QString defaultCtaLabel = QStringLiteral("Learn more");

    qint64 id = 0;
    QString title;
    QString body;
    QString ctaLabel = defaultCtaLabel;
    // The service named the label; otherwise the dialog says "Learn more" in the user's
    // language.
    bool ctaLabelFromService = false;
    std::optional<QString> ctaUrl;
    std::optional<QString> deepLink;
    QString inAppTrigger = InAppPromoTrigger::immediate;

    static InAppPromoCampaign fromJson(const nlohmann::json& object);

    bool isValid() const;
    // The key the campaign is remembered under on this installation.
    QString campaignId() const { return QString::number(id); }
    // The in-app link when there is one, else the web page.
    std::optional<QString> actionLink() const;

    friend bool operator==(const InAppPromoCampaign&, const InAppPromoCampaign&) = default;
};

} // namespace velmo
