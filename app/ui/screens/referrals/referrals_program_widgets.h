#pragma once

#include "core/models/referral_models.h"
#include "ui/theme/ui_icon.h"

#include <QAbstractButton>
#include <QColor>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

namespace velmo {

class AppLocalizations;
class SettingsOutlinedButton;

namespace settings_kit {
class KitText;
} // namespace settings_kit

// The presentational pieces of the referrals screen. None holds state or talks to the
// service; the screen builds them anew from the overview whenever it renders.

namespace referral_icons {
UiIcon share();
UiIcon payments();
UiIcon archive();
UiIcon unarchive();
} // namespace referral_icons

// A programme label split into its per-cent figure and the words around it: "Save 20 % on
// every plan" gives "20%" and "Save on every plan".
struct ParsedReferralLabel {
    QString primary;
    std::optional<QString> secondary;

    friend bool operator==(const ParsedReferralLabel&, const ParsedReferralLabel&) = default;
};
ParsedReferralLabel parseReferralLabel(const QString& label);

// A rounded card of the hero: caption, the label's figure large, the rest small below it.
class ReferralBenefitCard : public QWidget {
public:
    ReferralBenefitCard(const QString& caption, const QString& label, QColor valueColour,
                        bool large, QWidget* parent = nullptr);

    const ParsedReferralLabel& parsed() const { return m_parsed; }
    bool large() const { return m_large; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ParsedReferralLabel m_parsed;
    bool m_large;
};

// The programme's terms on the brand yellow, its lower edge cut by the valley.
class ReferralsProgramHero : public QWidget {
public:
    static constexpr double valleyDepth = 22;
    static constexpr int pictureHeight = 118;

    ReferralsProgramHero(const ReferralProgram& program, const AppLocalizations& l10n,
                         QWidget* parent = nullptr);

    // Whether the screen shows the hero for `program`: a commission, a discount above 0 or an
    // attribution window; a discount label alone is not enough.
    static bool shouldShow(const ReferralProgram& program);
    static bool hasFriendsBenefit(const ReferralProgram& program);
    static bool hasRewardBenefit(const ReferralProgram& program);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A caption over a bold value on a metric tile.
class StatMiniTile : public QWidget {
public:
    StatMiniTile(const QString& caption, const QString& value,
                 std::optional<QColor> valueColour = std::nullopt, QWidget* parent = nullptr);

    QString value() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    settings_kit::KitText* m_value;
};

// Referrals, available balance and pending, side by side.
class ReferralsStatsRow : public QWidget {
public:
    ReferralsStatsRow(const ReferralStats& stats, const AppLocalizations& l10n,
                      QWidget* parent = nullptr);
};

// Where the payout stands: a headline, the available amount, a progress bar and the button
// that leads to the payout requests.
class ReferralsPayoutBanner : public QWidget {
public:
    ReferralsPayoutBanner(const ReferralPayout& payout, const QString& currency,
                          std::function<void()> onPressed, const AppLocalizations& l10n,
                          QWidget* parent = nullptr);

    // 0 to 1: the service's per cent, else available over threshold, else 0.
    static double progress(const ReferralPayout& payout);
    // Threshold minus available, not below 0, when both are known.
    static std::optional<qint64> remainingMinor(const ReferralPayout& payout);
    static QString headline(const ReferralPayout& payout, const QString& currency,
                            const AppLocalizations& l10n);

    double shownProgress() const { return m_progress; }
    QString headlineText() const;
    // The amount block's value, when it shows.
    std::optional<QString> amountText() const;
    SettingsOutlinedButton* button() const { return m_button; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double m_progress;
    QColor m_colour;
    settings_kit::KitText* m_headline;
    settings_kit::KitText* m_amount = nullptr;
    QWidget* m_bar = nullptr;
    SettingsOutlinedButton* m_button;
};

// A section's caption in small spaced type, with an optional trailing text.
class ReferralsSectionHeader : public QWidget {
public:
    ReferralsSectionHeader(const QString& title, const QString& trailing = {},
                           QWidget* parent = nullptr);
};

// A compact icon button with a tooltip.
class ShareRowIconButton : public QAbstractButton {
public:
    ShareRowIconButton(UiIcon icon, const QString& tooltip, std::function<void()> action,
                       QWidget* parent = nullptr);

    QSize sizeHint() const override { return {32, 32}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    UiIcon m_icon;
};

// The link on a dark tile, copied when tapped, with its copy and share buttons.
class ShareCopyRow : public QWidget {
public:
    ShareCopyRow(const QString& link, std::function<void()> onCopy, const QString& copyTooltip,
                 UiIcon shareIcon, const QString& shareTooltip, std::function<void()> onShare,
                 QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A 36 px square outlined icon button; disabled, it is dimmed and does nothing.
class CodeActionButton : public QAbstractButton {
public:
    static constexpr int side = 36;

    CodeActionButton(UiIcon icon, const QString& tooltip, std::function<void()> action,
                     bool enabled, QWidget* parent = nullptr);

    QSize sizeHint() const override { return {side, side}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    UiIcon m_icon;
};

} // namespace velmo
