#pragma once

#include "core/models/payout_models.h"
#include "ui/theme/ui_icon.h"

#include <QColor>
#include <QWidget>

#include <chrono>

class QVariantAnimation;

namespace velmo {

class AppLocalizations;
class StatusChip;

namespace settings_kit {
class KitIcon;
class KitText;
} // namespace settings_kit

UiIcon payoutIcon(const char* file);
// A text of the payout screen, named for tests; 0 lines lets it take as many as it needs.
settings_kit::KitText* payoutText(const char* name, int maxLines = 0);

// The bar from nothing to the minimum payout: filled up to the available share in the tone's
// colour, a marker at the minimum (filled once it is reached) and a dot where the balance
// stands between the two ends. The fill moves to a new share through the animations switch.
class PayoutThresholdMeter : public QWidget {
public:
    explicit PayoutThresholdMeter(std::chrono::milliseconds fillDuration,
                                  QWidget* parent = nullptr);

    void apply(double share, QColor colour);
    double share() const { return m_share; }
    // Where the fill is drawn now; the share once the animation ends.
    double shownShare() const { return m_shown; }

    QSize sizeHint() const override { return {120, 16}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::chrono::milliseconds m_fillDuration;
    double m_share = 0;
    double m_shown = 0;
    QColor m_colour;
    QVariantAnimation* m_animation;
};

// The balance: what can be paid out, whether it reaches the minimum, and the meter toward it.
class PayoutBalanceCard : public QWidget {
public:
    explicit PayoutBalanceCard(std::chrono::milliseconds fillDuration, QWidget* parent = nullptr);

    void apply(const PayoutBalance& balance, const AppLocalizations& l10n);

    StatusChip* badge() const { return m_badge; }
    PayoutThresholdMeter* meter() const { return m_meter; }
    settings_kit::KitText* availableText() const { return m_available; }
    settings_kit::KitText* caption() const { return m_caption; }
    settings_kit::KitIcon* wallet() const { return m_wallet; }

private:
    settings_kit::KitIcon* m_wallet;
    settings_kit::KitText* m_label;
    settings_kit::KitText* m_available;
    StatusChip* m_badge;
    settings_kit::KitText* m_thresholdTitle;
    PayoutThresholdMeter* m_meter;
    settings_kit::KitText* m_meterAvailable;
    settings_kit::KitText* m_caption;
};

// One request of the history: amount, notes, when it was made and its status.
class PayoutHistoryRow : public QWidget {
public:
    explicit PayoutHistoryRow(QWidget* parent = nullptr);

    void apply(const PayoutRequest& request, const AppLocalizations& l10n, bool dividerAbove);

    settings_kit::KitText* amount() const { return m_amount; }
    settings_kit::KitText* notes() const { return m_notes; }
    settings_kit::KitText* time() const { return m_time; }
    StatusChip* badge() const { return m_badge; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_dividerAbove = false;
    settings_kit::KitText* m_amount;
    settings_kit::KitText* m_notes;
    settings_kit::KitText* m_time;
    StatusChip* m_badge;
};

} // namespace velmo
