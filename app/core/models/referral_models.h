#pragma once

#include <QList>
#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <optional>

namespace velmo {

// The referral programme of the signed-in account as the overview answer reports it. The
// reading is lenient: most values have alternate keys and defaults, and values that do not
// read fall back to them. Only a flag the service must send as a JSON boolean, a currency
// that is not a text, or an amount in minor units outside 0 to kMaxMinorAmount fails the read
// with FormatError. Amounts in minor units are integers beside the overview's currency code.

// The minor-units text: 1234 in "USD" gives "12.34 USD".
QString referralMinorUnitsText(qint64 amountMinor, const QString& currency);
// The major-units text: 12.5 in "USD" gives "12.50 USD".
QString referralMajorUnitsText(double amount, const QString& currency);

struct ReferralLinkDetail {
    std::optional<QString> url;
    std::optional<QString> slug;

    static ReferralLinkDetail fromJson(const nlohmann::json& object);
    friend bool operator==(const ReferralLinkDetail&, const ReferralLinkDetail&) = default;
};

struct ReferralStats {
    qint64 referredCount = 0;
    // Major units.
    double rewardBalance = 0.0;
    double pendingBalance = 0.0;
    QString rewardBalanceText;
    QString pendingText;

    static ReferralStats fromJson(const nlohmann::json& object, const QString& currency);
    friend bool operator==(const ReferralStats&, const ReferralStats&) = default;
};

// The payout progress the referrals screen shows.
struct ReferralPayout {
    bool eligible = false;
    std::optional<qint64> progressPercent;
    std::optional<qint64> availableMinor;
    std::optional<qint64> thresholdMinor;
    std::optional<QString> availableText;
    std::optional<QString> thresholdText;

    static ReferralPayout fromJson(const nlohmann::json& object, const QString& currency);
    friend bool operator==(const ReferralPayout&, const ReferralPayout&) = default;
};

// The programme's terms.
struct ReferralProgram {
    // What a referred friend saves, what the referrer earns.
    std::optional<QString> discountLabel;
    std::optional<QString> commissionLabel;
    // The attribution window.
    std::optional<qint64> cookieDays;
    bool isRecurring = false;
    std::optional<double> discountPercent;

    static ReferralProgram fromJson(const nlohmann::json& object);
    friend bool operator==(const ReferralProgram&, const ReferralProgram&) = default;
};

struct ReferralShare {
    // A share text in which "{link}" stands for the link.
    std::optional<QString> messageTemplate;
    // A link template with the placeholders "{slug}" and "{code}".
    std::optional<QString> linkFormat;

    static ReferralShare fromJson(const nlohmann::json& object);
    friend bool operator==(const ReferralShare&, const ReferralShare&) = default;
};

struct ReferralCodeItem {
    qint64 id = 0;
    // As sent, untrimmed.
    QString code;
    bool isActive = true;
    // The account's default code.
    bool isBootstrap = false;
    bool canArchive = true;

    static ReferralCodeItem fromJson(const nlohmann::json& object);
    friend bool operator==(const ReferralCodeItem&, const ReferralCodeItem&) = default;
};

struct ReferralCodesSummary {
    qint64 total = 0;
    qint64 max = 5;
    std::optional<qint64> remaining;
    bool canCreateMore = true;
    QList<ReferralCodeItem> items;
    std::optional<bool> canArchiveAny;

    static ReferralCodesSummary fromJson(const nlohmann::json& object);

    QList<ReferralCodeItem> activeItems() const;
    QList<ReferralCodeItem> archivedItems() const;
    // Every item with the id of `item` replaced; the counts stay as they are.
    ReferralCodesSummary withUpdatedItem(const ReferralCodeItem& item) const;
    friend bool operator==(const ReferralCodesSummary&, const ReferralCodesSummary&) = default;
};

struct ReferralCreationLimits {
    qint64 rateLimitPerHour = 10;

    friend bool operator==(const ReferralCreationLimits&, const ReferralCreationLimits&) = default;
};

struct ReferralActivityItem {
    QString label;
    std::optional<QString> detail;
    // Shown as sent, never parsed.
    std::optional<QString> at;

    static ReferralActivityItem fromJson(const nlohmann::json& object);
    friend bool operator==(const ReferralActivityItem&, const ReferralActivityItem&) = default;
};

// What the screen shows while the programme has not started for the account.
enum class ReferralsEmptyStateKind { setupPending };

struct ReferralsOverview {
    std::optional<QString> code;
    std::optional<QString> link;
    std::optional<ReferralLinkDetail> linkDetail;
    bool hasStarted = false;
    QString currency = QStringLiteral("USD");
    ReferralStats stats;
    ReferralPayout payout;
    ReferralProgram program;
    ReferralShare share;
    std::optional<ReferralCodesSummary> codes;
    ReferralCreationLimits creationLimits;
    std::optional<bool> canCreateMore;
    QList<ReferralActivityItem> recentActivity;

    static ReferralsOverview fromJson(const nlohmann::json& object);

    std::optional<ReferralCodeItem> codeItemById(qint64 id) const;
    ReferralsOverview withUpdatedCodeItem(const ReferralCodeItem& item) const;
    // Codes listed, none of them active.
    bool hasArchivedCodesOnly() const;
    // The code to share: the overview's own when it is one of the active codes, else the
    // first active code; the overview's code when no codes are listed.
    std::optional<QString> shareableCode() const;
    // The link to share; never a template that still holds a placeholder.
    std::optional<QString> shareableLink() const;
    // The text handed to the share dialog.
    QString shareMessage() const;
    friend bool operator==(const ReferralsOverview&, const ReferralsOverview&) = default;
};

} // namespace velmo
